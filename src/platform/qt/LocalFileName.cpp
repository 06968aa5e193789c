/*
 * Both directions use QFile's matching pair, or a converted name could miss its file.
 */
#include "platform/qt/LocalFileName.h"

#include <QFile>

QString FromLocal(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

std::string ToLocal(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}
