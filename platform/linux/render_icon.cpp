// Draws the program's SVG icon as a square PNG of the size given, for the icon theme's fixed
// sizes: render_icon ICON.svg OUT.png SIZE. Run while the tree is built.

#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ICON.svg OUT.png SIZE\n", argv[0]);
        return 64;
    }
    bool number = false;
    const int size = QString::fromLocal8Bit(argv[3]).toInt(&number);
    if (!number || size < 1 || size > 1024) {
        std::fprintf(stderr, "%s: the size must be 1 to 1024, not %s\n", argv[0], argv[3]);
        return 64;
    }
    QSvgRenderer icon(QString::fromLocal8Bit(argv[1]));
    if (!icon.isValid()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    icon.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    if (!picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
