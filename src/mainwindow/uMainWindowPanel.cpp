// The frame detail panel on the right of the main window: the selected frames' file name and
// stretch flag, Save and Cancel changes, the picture's size and its preview.
#include "mainwindow/uMainWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

void TMainWindow::CreatePanel()
{
    Panel1 = new QWidget(PanelMain);
    Panel1->setObjectName("Panel1");
    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName("Panel2");

    auto* fileNameLabel = new QLabel("Picture &filename:", Panel2);
    ed_PictFileName = new QLineEdit(Panel2);
    ed_PictFileName->setObjectName("ed_PictFileName");
    ed_PictFileName->setAccessibleName("Picture filename");
    // Files dropped on the edit go to the window, which adds them to the project.
    ed_PictFileName->setAcceptDrops(false);
    fileNameLabel->setBuddy(ed_PictFileName);
    Button2 = new QPushButton("&Browse...", Panel2);
    Button2->setObjectName("Button2");
    ch_StretchPicture = new QCheckBox("St&retch, when size is other than AVI?", Panel2);
    ch_StretchPicture->setObjectName("ch_StretchPicture");
    bt_ZrusitZmeny = new QPushButton("&Cancel changes", Panel2);
    bt_ZrusitZmeny->setObjectName("bt_ZrusitZmeny");
    bt_UlozitZmeny = new QPushButton("&Save changes", Panel2);
    bt_UlozitZmeny->setObjectName("bt_UlozitZmeny");
    auto* dimensionLabel = new QLabel("Dimension of picture:", Panel2);
    lb_RozmerySnimku = new QLabel("none", Panel2);
    lb_RozmerySnimku->setObjectName("lb_RozmerySnimku");
    lb_RozmerySnimku->setAccessibleName("Dimension of picture");
    dimensionLabel->setBuddy(lb_RozmerySnimku);

    // Rows that fit the panel's designed width: the name and Browse, the flag, the two buttons,
    // then the size just above the preview it describes.
    auto* top = new QGridLayout(Panel2);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(fileNameLabel, 0, 0, 1, 2);
    top->addWidget(ed_PictFileName, 1, 0);
    top->addWidget(Button2, 1, 1);
    top->addWidget(ch_StretchPicture, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bt_ZrusitZmeny);
    buttons->addWidget(bt_UlozitZmeny);
    top->addLayout(buttons, 3, 0, 1, 2);
    auto* dimension = new QHBoxLayout;
    dimension->addWidget(dimensionLabel);
    dimension->addWidget(lb_RozmerySnimku);
    dimension->addStretch(1);
    top->addLayout(dimension, 4, 0, 1, 2);
    top->setColumnStretch(0, 1);

    ScrollBox_Picture = new QScrollArea(Panel1);
    ScrollBox_Picture->setObjectName("ScrollBox_Picture");
    ScrollBox_Picture->setAlignment(Qt::AlignCenter);
    ScrollBox_Picture->setBackgroundRole(QPalette::Dark);
    ScrollBox_Picture->setAccessibleName("Preview");
    Image_Preview = new QLabel;
    Image_Preview->setObjectName("Image_Preview");
    Image_Preview->setAccessibleName("Preview of the picture");
    ScrollBox_Picture->setWidget(Image_Preview);

    auto* panel = new QVBoxLayout(Panel1);
    panel->setContentsMargins(6, 6, 6, 0);
    panel->addWidget(Panel2);
    panel->addWidget(ScrollBox_Picture, 1);
    auto* main = new QVBoxLayout(PanelMain);
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(Panel1);
}

void TMainWindow::SetEditing(bool on)
{
    if (UpdatingPanel || (on && Snimky->selectedItems().isEmpty()))
        return;
    Editing = on;
    UpdateCommands();
    QFont font = bt_UlozitZmeny->font();
    font.setBold(Editing);
    bt_UlozitZmeny->setFont(font);
}

void TMainWindow::SnimkyClick()
{
    UpdateItemCommands();
}
