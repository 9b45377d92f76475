// Draws the two packaged pictures: the program icon and the schematic of WB's token form that the
// program shows when it asks for a token. Both are drawn from code so that anyone can change and redraw
// them, and so that no picture of somebody else's site ends up in the package.
//
// Usage: draw-assets ICON.ico PICTURE.jpg (scripts/draw-assets builds and runs it).
// The output must not change between runs: no dates, no randomness, fonts loaded from fixed files.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

bool g_failed = false;

void Fail(const QString& message) {
    std::fprintf(stderr, "draw-assets: %s\n", qPrintable(message));
    g_failed = true;
}

// ---------------------------------------------------------------------------------------------------
// Fonts

// The family that actually got registered; Inter when it is installed, else DejaVu Sans. Fonts come
// from fixed files rather than from whatever the font configuration picks for a generic name, so the
// picture is the same on every machine that has them.
QString g_family;

// Registers the first file found for each stem, trying OpenType before TrueType.
bool AddFontFiles(const QStringList& dirs, const QStringList& stems) {
    bool any = false;
    for (const QString& stem : stems) {
        for (const QString& path : {dirs[0] + "/" + stem + ".otf", dirs[0] + "/" + stem + ".ttf",
                                    dirs[1] + "/" + stem + ".otf", dirs[1] + "/" + stem + ".ttf"}) {
            if (!QFileInfo::exists(path)) continue;
            const int id = QFontDatabase::addApplicationFont(path);
            if (id < 0) continue;
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty() && g_family.isEmpty()) g_family = families.first();
            any = true;
            break;
        }
    }
    return any;
}

void LoadFonts() {
    const QStringList interDirs = {"/usr/share/fonts/opentype/inter", "/usr/share/fonts/truetype/inter"};
    if (AddFontFiles(interDirs, {"Inter-Regular", "Inter-Medium", "Inter-SemiBold", "Inter-Bold"})) return;
    g_family.clear();
    std::fprintf(stderr, "draw-assets: Inter is not installed, the labels fall back to DejaVu Sans\n");
    const QStringList dejaVuDirs = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/opentype/dejavu"};
    if (AddFontFiles(dejaVuDirs, {"DejaVuSans", "DejaVuSans-Bold"})) return;
    Fail("neither Inter nor DejaVu Sans is installed");
    g_family = "Sans";
}

QFont Font(double pixels, QFont::Weight weight = QFont::Normal) {
    QFont font(g_family);
    font.setPixelSize(qRound(pixels));
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Draws one line of text; a label that does not fit its box is an error, not a clipped picture.
void Text(QPainter& p, const QRectF& box, int flags, const QString& text) {
    const double width = QFontMetricsF(p.font()).horizontalAdvance(text);
    if (width > box.width() + 0.5) {
        Fail(QString("\"%1\" needs %2 px, its box has %3").arg(text).arg(width).arg(box.width()));
    }
    p.drawText(box, flags | Qt::TextSingleLine, text);
}

// ---------------------------------------------------------------------------------------------------
// The icon: a rounded purple-blue tile, a white barcode and a green tick — a barcode that got its GTIN.
//
// Every size has its own bar layout on whole pixels: a barcode scaled down from the big picture turns
// into grey mush at 16 px, while bars that sit on the pixel grid stay crisp.

struct IconLayout {
    int size;
    double inset;      // from the image edge to the tile
    double radius;     // of the tile's corners
    const char* bars;  // one character per module, '1' a bar, '0' a gap
    double module;     // module width, px
    double barsLeft;   // left edge of the first module
    double barsTop;    // the bars' vertical extent; the disc cuts their lower right
    double barsBottom;
    double badgeX;  // centre and radius of the tick's disc
    double badgeY;
    double badgeR;
    double gap;        // tile-coloured ring that parts the disc from the bars
    double tickWidth;  // stroke of the tick
};

const IconLayout kIcons[] = {
    {16, 0, 3, "1101011011", 1, 3, 3, 12, 11.5, 11.5, 4.5, 1, 1.6},
    {24, 0, 4.5, "11011010110110", 1, 4, 4, 17, 17, 17, 6.5, 1.5, 2.2},
    {32, 1, 6, "110101101101", 2, 4, 6, 21, 23, 23, 8, 2, 2.8},
    {48, 2, 9, "110101101101", 3, 6, 9, 30, 34.5, 34.5, 11.5, 2.5, 4},
    {64, 2, 12, "110101101101", 4, 8, 12, 40, 46, 46, 15, 3, 5},
    {256, 8, 48, "1101011100101101101", 10, 33, 50, 160, 184, 184, 56, 12, 18},
};

QImage DrawIcon(const IconLayout& l) {
    QImage image(l.size, l.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF tile(l.inset, l.inset, l.size - 2 * l.inset, l.size - 2 * l.inset);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, QColor(0x6a, 0x2c, 0xc4));
    fill.setColorAt(1, QColor(0x2b, 0x3a, 0xb0));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, l.radius, l.radius);

    p.setBrush(Qt::white);
    for (int i = 0; l.bars[i] != '\0'; ++i) {
        if (l.bars[i] != '1') continue;
        p.drawRect(QRectF(l.barsLeft + i * l.module, l.barsTop, l.module, l.barsBottom - l.barsTop));
    }

    // The ring is painted with the tile's own gradient so that it reads as a cut in the bars; clipped to
    // the tile, so that where the disc overhangs the corner it does not grow the tile a bump.
    const QPointF centre(l.badgeX, l.badgeY);
    QPainterPath tileShape;
    tileShape.addRoundedRect(tile, l.radius, l.radius);
    p.setClipPath(tileShape);
    p.setBrush(fill);
    p.drawEllipse(centre, l.badgeR + l.gap, l.badgeR + l.gap);
    p.setClipping(false);
    p.setBrush(QColor(0x22, 0xc5, 0x5e));
    p.drawEllipse(centre, l.badgeR, l.badgeR);

    QPainterPath tick;
    const double r = l.badgeR;
    tick.moveTo(centre + QPointF(-0.48 * r, 0.02 * r));
    tick.lineTo(centre + QPointF(-0.12 * r, 0.38 * r));
    tick.lineTo(centre + QPointF(0.5 * r, -0.34 * r));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, l.tickWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

void PutU16(QByteArray& out, unsigned value) {
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

void PutU32(QByteArray& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((value >> shift) & 0xff));
}

// A 32-bit DIB as icon files hold it: the header counts the height twice (colour rows, then the AND
// mask), rows run bottom-up, and the mask marks fully transparent pixels for readers that ignore alpha.
QByteArray DibEntry(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray out;
    PutU32(out, 40);
    PutU32(out, std::uint32_t(w));
    PutU32(out, std::uint32_t(2 * h));
    PutU16(out, 1);
    PutU16(out, 32);
    PutU32(out, 0);
    PutU32(out, std::uint32_t(w * h * 4 + maskStride * h));
    for (int i = 0; i < 4; ++i)
        PutU32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            out.append(char(qBlue(row[x])));
            out.append(char(qGreen(row[x])));
            out.append(char(qRed(row[x])));
            out.append(char(qAlpha(row[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray mask(maskStride, '\0');
        for (int x = 0; x < w; ++x) {
            if (qAlpha(row[x]) == 0) mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        }
        out.append(mask);
    }
    return out;
}

QByteArray PngEntry(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) Fail("PNG encoding failed: " + writer.errorString());
    return out;
}

// Qt's ICO writer stores a single image per file, so the container is put together here. The small
// sizes are DIBs, which every Windows reader takes; from 64 px on they are PNG to keep the file small.
QByteArray IconFile() {
    std::vector<QByteArray> entries;
    for (const IconLayout& layout : kIcons) {
        const QImage image = DrawIcon(layout);
        entries.push_back(layout.size < 64 ? DibEntry(image) : PngEntry(image));
    }
    const int count = int(entries.size());
    QByteArray out;
    PutU16(out, 0);
    PutU16(out, 1);
    PutU16(out, unsigned(count));
    std::uint32_t offset = std::uint32_t(6 + 16 * count);
    for (int i = 0; i < count; ++i) {
        const int size = kIcons[i].size;
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(size >= 256 ? 0 : size));
        out.append('\0');
        out.append('\0');
        PutU16(out, 1);
        PutU16(out, 32);
        PutU32(out, std::uint32_t(entries[i].size()));
        PutU32(out, offset);
        offset += std::uint32_t(entries[i].size());
    }
    for (const QByteArray& entry : entries)
        out.append(entry);
    return out;
}

// The file is only good if Qt itself reads every size back.
void CheckIcon(const QString& path) {
    QImageReader reader(path, "ico");
    const int expected = int(std::size(kIcons));
    if (reader.imageCount() != expected) {
        Fail(QString("%1 holds %2 images, expected %3").arg(path).arg(reader.imageCount()).arg(expected));
        return;
    }
    for (int i = 0; i < expected; ++i) {
        if (!reader.jumpToImage(i)) {
            Fail(QString("%1: cannot reach image %2").arg(path).arg(i));
            continue;
        }
        const QImage image = reader.read();
        if (image.width() != kIcons[i].size || image.height() != kIcons[i].size) {
            Fail(QString("%1: image %2 reads back as %3x%4 (%5)")
                     .arg(path)
                     .arg(i)
                     .arg(image.width())
                     .arg(image.height())
                     .arg(reader.errorString()));
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// The token form. A flat schematic, not a likeness of the site: it only has to show which tab, type,
// categories and access level to choose, in that order. It is shown at about 520 px wide, two thirds
// of its own size, so nothing is drawn smaller than 16 px.

const QColor kPage(0xee, 0xf0, 0xf6);
const QColor kCard(0xff, 0xff, 0xff);
const QColor kBorder(0xd6, 0xda, 0xe4);
const QColor kControl(0xbd, 0xc2, 0xcf);
const QColor kInk(0x1f, 0x23, 0x30);
const QColor kMuted(0x6b, 0x70, 0x80);
const QColor kAccent(0x7a, 0x2b, 0xd6);
const QColor kAccentSoft(0xf2, 0xea, 0xfd);
const QColor kCallout(0xf0, 0x64, 0x2c);

constexpr double kCardLeft = 84;
constexpr double kCardRight = 736;
constexpr double kLeft = 116;  // content edge inside the card
constexpr double kRight = 704;
constexpr double kContentWidth = kRight - kLeft;

void Label(QPainter& p, double top, const QString& text) {
    p.setFont(Font(17, QFont::Medium));
    p.setPen(kMuted);
    Text(p, QRectF(kLeft, top, kContentWidth, 24), Qt::AlignLeft | Qt::AlignVCenter, text);
}

// A numbered circle in the margin left of the card, with a short lead to the control it points at.
void Callout(QPainter& p, double y, int number) {
    const QPointF centre(42, y);
    p.setPen(QPen(kCallout, 2));
    p.drawLine(QPointF(centre.x() + 18, y), QPointF(kLeft - 10, y));
    p.setPen(Qt::NoPen);
    p.setBrush(kCallout);
    p.drawEllipse(centre, 18, 18);
    p.setFont(Font(19, QFont::Bold));
    p.setPen(Qt::white);
    Text(p, QRectF(centre.x() - 18, y - 18, 36, 36), Qt::AlignCenter, QString::number(number));
}

void Radio(QPainter& p, const QPointF& centre, bool on) {
    p.setBrush(kCard);
    p.setPen(QPen(on ? kAccent : kControl, 2));
    p.drawEllipse(centre, 10, 10);
    if (!on) return;
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(centre, 5.5, 5.5);
}

// An option drawn as a bordered box with a radio mark, the chosen one tinted.
void Choice(QPainter& p, const QRectF& box, const QString& text, bool on) {
    p.setBrush(on ? kAccentSoft : kCard);
    p.setPen(QPen(on ? kAccent : kBorder, on ? 2 : 1.5));
    p.drawRoundedRect(box, 10, 10);
    Radio(p, QPointF(box.left() + 28, box.center().y()), on);
    p.setFont(Font(18, on ? QFont::DemiBold : QFont::Normal));
    p.setPen(on ? kAccent : kInk);
    Text(p, QRectF(box.left() + 50, box.top(), box.width() - 62, box.height()),
         Qt::AlignLeft | Qt::AlignVCenter, text);
}

void CheckBox(QPainter& p, double x, double y, const QString& text, bool on) {
    const QRectF box(x, y - 11, 22, 22);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
    } else {
        p.setPen(QPen(kControl, 2));
        p.setBrush(kCard);
    }
    p.drawRoundedRect(box, 5, 5);
    if (on) {
        QPainterPath tick;
        tick.moveTo(box.left() + 5.5, box.top() + 11.5);
        tick.lineTo(box.left() + 9.5, box.top() + 15.5);
        tick.lineTo(box.left() + 16.5, box.top() + 7);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
    }
    p.setFont(Font(18, on ? QFont::Medium : QFont::Normal));
    p.setPen(on ? kInk : kMuted);
    Text(p, QRectF(x + 34, y - 14, 250, 28), Qt::AlignLeft | Qt::AlignVCenter, text);
}

QImage DrawTokenForm() {
    QImage image(768, 960, QImage::Format_RGB32);
    image.fill(kPage);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    p.setPen(QPen(kBorder, 1.5));
    p.setBrush(kCard);
    p.drawRoundedRect(QRectF(kCardLeft, 32, kCardRight - kCardLeft, 896), 16, 16);

    p.setFont(Font(28, QFont::DemiBold));
    p.setPen(kInk);
    Text(p, QRectF(kLeft, 56, 520, 44), Qt::AlignLeft | Qt::AlignVCenter, "Создание токена");
    // A close cross, only so that the drawing reads as a dialog.
    p.setPen(QPen(kMuted, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(kRight - 18, 70), QPointF(kRight - 2, 86));
    p.drawLine(QPointF(kRight - 2, 70), QPointF(kRight - 18, 86));

    // 1. The tab.
    const double tabTop = 120;
    const double tabHeight = 52;
    const double tabWidth = kContentWidth / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(kAccentSoft);
    p.drawRoundedRect(QRectF(kLeft, tabTop, tabWidth, tabHeight + 8), 10, 10);
    p.setBrush(kCard);
    p.drawRect(QRectF(kLeft, tabTop + tabHeight, kContentWidth, 8));
    p.setPen(QPen(kBorder, 1.5));
    p.drawLine(QPointF(kLeft, tabTop + tabHeight), QPointF(kRight, tabTop + tabHeight));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRect(QRectF(kLeft, tabTop + tabHeight - 2, tabWidth, 4));
    p.setFont(Font(17, QFont::DemiBold));
    p.setPen(kAccent);
    Text(p, QRectF(kLeft + 8, tabTop, tabWidth - 16, tabHeight), Qt::AlignCenter, "Для интеграции вручную");
    p.setFont(Font(17));
    p.setPen(kMuted);
    Text(p, QRectF(kLeft + tabWidth + 8, tabTop, tabWidth - 16, tabHeight), Qt::AlignCenter,
         "Для интеграции через сервис");
    Callout(p, tabTop + tabHeight / 2, 1);

    // 2. The token type.
    Label(p, 200, "Тип токена");
    const double typeTop = 232;
    const double typeGap = 16;
    const double typeWidth = (kContentWidth - typeGap) / 2;
    Choice(p, QRectF(kLeft, typeTop, typeWidth, 52), "Персональный", true);
    Choice(p, QRectF(kLeft + typeWidth + typeGap, typeTop, typeWidth, 52), "Сервисный", false);
    Callout(p, typeTop + 26, 2);

    // The name is free text; it has no number because any name will do.
    Label(p, 308, "Название токена");
    const QRectF field(kLeft, 340, kContentWidth, 52);
    p.setPen(QPen(kControl, 1.5));
    p.setBrush(kCard);
    p.drawRoundedRect(field, 10, 10);
    p.setFont(Font(18));
    p.setPen(kInk);
    const QString name = "Hollowmere";
    Text(p, field.adjusted(18, 0, -18, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
    const double caret = field.left() + 18 + QFontMetricsF(p.font()).horizontalAdvance(name) + 4;
    p.setPen(QPen(kInk, 1.5));
    p.drawLine(QPointF(caret, field.top() + 15), QPointF(caret, field.bottom() - 15));

    // 3. The categories: the first five are the ones the program needs, the rest stay off.
    Label(p, 424, "Категории");
    p.setFont(Font(16));
    p.setPen(kMuted);
    Text(p, QRectF(kLeft + 200, 424, kContentWidth - 200, 24), Qt::AlignRight | Qt::AlignVCenter,
         "выбрано: 5");
    struct Category {
        const char* name;
        bool on;
    };
    const Category categories[] = {
        {"Контент", true},  {"Маркетплейс", true},    {"Статистика", true},   {"Аналитика", true},
        {"Поставки", true}, {"Цены и скидки", false}, {"Продвижение", false},
    };
    const double rowTop = 476;
    const double rowStep = 46;
    const double columnWidth = kContentWidth / 2;
    for (int i = 0; i < int(std::size(categories)); ++i) {
        const double x = kLeft + 14 + (i / 4) * columnWidth;
        const double y = rowTop + (i % 4) * rowStep;
        CheckBox(p, x, y, QString::fromUtf8(categories[i].name), categories[i].on);
    }
    p.setPen(QPen(kBorder, 1.5));
    p.setBrush(Qt::NoBrush);
    const QRectF categoryBox(kLeft, 452, kContentWidth, 3 * rowStep + 48);
    p.drawRoundedRect(categoryBox, 10, 10);
    Callout(p, categoryBox.center().y(), 3);

    // 4. The access level: reading alone cannot write the GTINs into the cards.
    Label(p, 676, "Уровень доступа");
    const double accessTop = 708;
    Choice(p, QRectF(kLeft, accessTop, typeWidth, 52), "Только чтение", false);
    Choice(p, QRectF(kLeft + typeWidth + typeGap, accessTop, typeWidth, 52), "Чтение и запись", true);
    Callout(p, accessTop + 26, 4);

    const QRectF button(kLeft, 808, kContentWidth, 58);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(button, 12, 12);
    p.setFont(Font(19, QFont::DemiBold));
    p.setPen(Qt::white);
    Text(p, button, Qt::AlignCenter, "Создать токен");

    p.setFont(Font(16));
    p.setPen(kMuted);
    Text(p, QRectF(kLeft, 878, kContentWidth, 28), Qt::AlignCenter,
         "Токен показывается один раз — скопируйте его сразу");
    p.end();
    return image;
}

bool Save(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        Fail(QString("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: draw-assets ICON.ico PICTURE.jpg\n");
        return 2;
    }
    const QString iconPath = QString::fromLocal8Bit(argv[1]);
    const QString picturePath = QString::fromLocal8Bit(argv[2]);
    LoadFonts();

    if (Save(iconPath, IconFile())) CheckIcon(iconPath);

    const QImage form = DrawTokenForm();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    if (!writer.write(form)) Fail("JPEG encoding failed: " + writer.errorString());
    Save(picturePath, jpeg);

    return g_failed ? 1 : 0;
}
