// SPDX-License-Identifier: GPL-3.0-or-later
// kestrum-render-icon SVG PNG SIZE: draws an icon's SVG into a square PNG of SIZE pixels.
// Run at build time, so it needs no display and creates no application object (the
// icons hold no text, so no fonts are needed).

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: kestrum-render-icon SVG PNG SIZE\n", stderr);
        return 2;
    }
    const int size = std::atoi(argv[3]);
    if (size < 1 || size > 4096) {
        std::fprintf(stderr, "kestrum-render-icon: bad size %s\n", argv[3]);
        return 2;
    }
    QSvgRenderer renderer{QString::fromLocal8Bit(argv[1])};
    if (!renderer.isValid()) {
        std::fprintf(stderr, "kestrum-render-icon: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "kestrum-render-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
