#!/usr/bin/python3
"""Draws the 31 demonstration pictures: a ball that rolls and bounces across a sunset, one picture
per frame, saved in turn as GIF, BMP, TGA and PCX so that the demo exercises every reader.
Run with Debian's python3 (it has Pillow): /usr/bin/python3 make_demo.py"""
import math
from pathlib import Path

from PIL import Image, ImageDraw

WIDTH, HEIGHT, FRAMES = 320, 240, 31
EXTENSIONS = [".gif", ".bmp", ".TGA", ".pcx"]


def frame(n):
    picture = Image.new("RGB", (WIDTH, HEIGHT))
    draw = ImageDraw.Draw(picture)
    for y in range(HEIGHT):
        t = y / (HEIGHT - 1)
        draw.line([(0, y), (WIDTH, y)], fill=(int(40 + 200 * t), int(30 + 90 * t), int(120 - 80 * t)))
    draw.rectangle([0, 200, WIDTH, HEIGHT], fill=(30, 90, 40))
    x = 20 + n * (WIDTH - 40) / (FRAMES - 1)
    y = 190 - abs(math.sin(n * math.pi / 10)) * 140
    draw.ellipse([x - 16, y - 16, x + 16, y + 16], fill=(250, 220, 40), outline=(120, 60, 0), width=3)
    angle = n * 0.6
    draw.line([(x, y), (x + 14 * math.cos(angle), y + 14 * math.sin(angle))], fill=(120, 60, 0), width=3)
    draw.text((8, 8), f"Framotix demo {n:02d}", fill=(255, 255, 255))
    return picture


def main():
    folder = Path(__file__).resolve().parent
    for n in range(FRAMES):
        extension = EXTENSIONS[n % 4]
        name = folder / f"demo{n:04d}{extension}"
        picture = frame(n)
        if extension == ".gif":
            picture.quantize(colors=256).save(name)
        elif extension == ".bmp":
            picture.save(name)
        elif extension == ".TGA":
            picture.save(name, format="TGA", compression="tga_rle")
        else:
            picture.quantize(colors=256).save(name, format="PCX")


if __name__ == "__main__":
    main()
