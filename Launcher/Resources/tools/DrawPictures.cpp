// Draws the launcher's pictures for the built-in resource tree at build time: button states,
// progress parts, check marks, frames, logos, icons and the TX2 splash with its translated
// variants. Writes them under <out>/<product>/ and lists them in <out>/pictures.qrc.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextStream>
#include <cstdio>
#include <utility>

namespace {

// One product's look. The root does three jobs: output folder, resource prefix and, in upper case,
// the lettering on the icon. Both texts are read as Latin-1.
struct Product {
    const char* root;
    QColor accent;
    QColor dark;
    const char* title;
};

// main picks rows by position (0 is tx2, 1 is drv, 2 is m3), so a change of order here has to be
// made there too.
const Product kProducts[] = {
    {"tx2", QColor(212, 160, 60), QColor(28, 22, 16), "THARVEX II"},
    {"drv", QColor(170, 40, 36), QColor(20, 14, 14), "DRV"},
    {"m3", QColor(80, 150, 210), QColor(12, 20, 32), "MORRIK III"},
};

// Add saves a picture at once but only remembers its entry for the list. The list reaches the disk
// in Finish, so that call has to come after the last Add.
class Writer {
public:
    explicit Writer(const QString& out) : out_(out) {}

    // Saves the picture as <product>/<file> and lists it under the alias, for the locale if given.
    bool Add(const Product& product, const QString& alias, const QImage& image, const char* format = "PNG",
             const QString& locale = QString()) {
        // The locale goes behind the whole alias, as in "tx2/splash.png.de_DE", so variants do not
        // overwrite each other. The file ending then no longer tells the format, and some aliases
        // have no ending at all, which is why the format is passed to save by name.
        const QString file = QString::fromLatin1(product.root) + QLatin1Char('/') + alias +
                             (locale.isEmpty() ? "" : "." + locale);
        // Creates the output folder as well when it is missing, and does nothing when both exist.
        // A failure here shows up in the save that follows.
        QDir().mkpath(out_ + QLatin1Char('/') + product.root);
        if (!image.save(out_ + QLatin1Char('/') + file, format)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return false;
        }
        // A German splash gives prefix "/tx2" with lang="de_DE" and alias "splash.png". The alias
        // leaves the locale out, so the program asks for one name and Qt picks the variant.
        entries_ << QStringLiteral("<qresource prefix=\"/%1\"%2><file alias=\"%3\">%4</file></qresource>")
                        .arg(product.root, locale.isEmpty() ? QString() : " lang=\"" + locale + "\"", alias,
                             out_ + QLatin1Char('/') + file);
        return true;
    }

    bool Finish() {
        QFile qrc(out_ + QStringLiteral("/pictures.qrc"));
        if (!qrc.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
        QTextStream stream(&qrc);
        stream << "<RCC>\n";
        for (const QString& entry : entries_) stream << entry << "\n";
        stream << "</RCC>\n";
        return true;
    }

private:
    QString out_;
    QStringList entries_;
};

// A new QImage holds undefined pixels, so it is cleared before anything is drawn. What a picture
// does not cover stays transparent.
QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The state is 0 to 3 in the order given below, the same order as the name endings in DrawProduct.
QImage Button(const Product& p, int state) {
    // off, over, down, disabled
    QImage image = Canvas(160, 40);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Percentages of brightness: the face is 115 normally and 140 under the mouse, while the
    // disabled state drops the product colour for grey.
    QColor top = state == 3 ? QColor(90, 90, 90) : p.accent.lighter(state == 1 ? 140 : 115);
    QColor bottom = state == 3 ? QColor(50, 50, 50) : p.accent.darker(state == 2 ? 190 : 150);
    // Swapping the ends puts the dark one on top, which makes the button look pressed in.
    if (state == 2) std::swap(top, bottom);
    QLinearGradient gradient(0, 0, 0, 40);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.setBrush(gradient);
    painter.setPen(QPen(p.dark.lighter(300), 2));
    // The outline is 2 pixels wide and centred on the rectangle's edge, so the rectangle is set in
    // by 1 to keep the whole line inside the picture.
    painter.drawRoundedRect(QRectF(1, 1, 158, 38), 6, 6);
    return image;
}

enum class Symbol { Close, Minimize, SoundOn, SoundOff };

// The window buttons: a square face with the white picture of what each does, so that close,
// minimise and mute read as such and not as blank squares.
QImage SymbolButton(const Product& p, int state, Symbol symbol) {
    QImage image = Canvas(40, 40);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor top = state == 3 ? QColor(90, 90, 90) : p.accent.lighter(state == 1 ? 140 : 115);
    QColor bottom = state == 3 ? QColor(50, 50, 50) : p.accent.darker(state == 2 ? 190 : 150);
    if (state == 2) std::swap(top, bottom);
    QLinearGradient gradient(0, 0, 0, 40);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.setBrush(gradient);
    painter.setPen(QPen(p.dark.lighter(300), 2));
    painter.drawRoundedRect(QRectF(1, 1, 38, 38), 6, 6);
    // The symbol greys out together with the face, so a disabled button does not keep a bright
    // white mark.
    const QColor ink = state == 3 ? QColor(170, 170, 170) : QColor(Qt::white);
    painter.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (symbol) {
        case Symbol::Close:
            painter.drawLine(QPointF(12, 12), QPointF(28, 28));
            painter.drawLine(QPointF(28, 12), QPointF(12, 28));
            break;
        case Symbol::Minimize:
            painter.drawLine(QPointF(11, 27), QPointF(29, 27));
            break;
        case Symbol::SoundOn:
        // Both sound symbols share the speaker, and what is drawn to its right tells them apart:
        // two waves for on, a cross for off.
        case Symbol::SoundOff: {
            QPolygonF speaker;
            speaker << QPointF(9, 16) << QPointF(14, 16) << QPointF(20, 10) << QPointF(20, 30)
                    << QPointF(14, 24) << QPointF(9, 24);
            painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(ink);
            painter.drawPolygon(speaker);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (symbol == Symbol::SoundOn) {
                // Angles are in sixteenths of a degree, counted from three o'clock. Starting at
                // -50 and spanning 100 gives an arc that opens evenly around the right-hand side,
                // like a wave leaving the speaker. The two arcs reach x = 26 and x = 32.
                painter.drawArc(QRectF(16, 14, 10, 12), -50 * 16, 100 * 16);
                painter.drawArc(QRectF(14, 9, 18, 22), -50 * 16, 100 * 16);
            } else {
                // The cross spans x from 24 to 32, clear of the speaker, which ends at x = 20.
                painter.drawLine(QPointF(24, 15), QPointF(32, 25));
                painter.drawLine(QPointF(32, 15), QPointF(24, 25));
            }
            break;
        }
    }
    return image;
}

// A rounded panel in the dark colour with an accent outline. It is used for dialogs, the main
// window and the progress bar's surround alike, so the size is left to the caller.
QImage Frame(const Product& p, int w, int h) {
    QImage image = Canvas(w, h);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = p.dark;
    // Slightly see-through, so a little of what lies behind the panel shows.
    fill.setAlpha(240);
    painter.setBrush(fill);
    painter.setPen(QPen(p.accent, 3));
    // With a 3 pixel pen, an inset of 2 puts the outline between 0.5 and 3.5 pixels from the
    // border, so it is not cut off.
    painter.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), 12, 12);
    return image;
}

// Fills the picture to its edges with a top-to-bottom gradient and leaves no transparent pixel.
// The JPEG pictures in main depend on that, as JPEG has no transparency.
QImage Bar(const QColor& color, int w, int h) {
    QImage image = Canvas(w, h);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0, color.lighter(150));
    gradient.setColorAt(1, color.darker(130));
    painter.fillRect(image.rect(), gradient);
    return image;
}

QImage Arrow(const QColor& color) {
    QImage image = Canvas(16, 16);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    // The point at (14, 8) lies halfway down the right side, so the arrow points right.
    painter.drawPolygon(QPolygonF({QPointF(2, 2), QPointF(14, 8), QPointF(2, 14)}));
    return image;
}

QImage CheckMark(const QColor& color) {
    QImage image = Canvas(18, 18);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(3, 9), QPointF(7, 14), QPointF(15, 4)}));
    return image;
}

// Both states have the same size and box, so toggling does not move anything; the checked one adds
// the tick on top.
QImage CheckBox(const Product& p, bool checked) {
    QImage image = Canvas(18, 18);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(p.dark.lighter(150));
    painter.setPen(QPen(p.accent, 1.5));
    painter.drawRoundedRect(QRectF(1, 1, 16, 16), 3, 3);
    if (checked) {
        painter.setPen(QPen(p.accent.lighter(130), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(8, 13), QPointF(14, 5)}));
    }
    return image;
}

// Despite its name, pointSize is taken as pixels, which keeps the lettering the same size whatever
// the screen resolution.
QImage Text(const Product& p, int w, int h, const QString& text, int pointSize, const QColor& back) {
    QImage image = Canvas(w, h);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A default QColor is invalid and means no background, so the text stands on transparency. The
    // callers here all pass that.
    if (back.isValid()) painter.fillRect(image.rect(), back);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pointSize);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(p.accent);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

QImage Icon(const Product& p) {
    QImage image = Canvas(128, 128);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(p.dark);
    painter.setPen(QPen(p.accent, 6));
    // The 6 pixel ring is centred 6 pixels in and so covers 3 to 9 pixels from the border, inside
    // the 128 pixel picture.
    painter.drawEllipse(QRectF(6, 6, 116, 116));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    // The pen set for the ring also colours the letters.
    painter.drawText(image.rect(), Qt::AlignCenter, QString::fromLatin1(p.root).toUpper());
    return image;
}

QImage SplashPicture(const Product& p, const QString& greeting) {
    QImage image = Canvas(480, 270);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, 270);
    gradient.setColorAt(0, p.dark.lighter(220));
    gradient.setColorAt(1, p.dark);
    painter.setBrush(gradient);
    painter.setPen(QPen(p.accent, 4));
    painter.drawRoundedRect(QRectF(2, 2, 476, 266), 18, 18);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(44);
    font.setBold(true);
    painter.setFont(font);
    // Still drawn with the outline's accent pen; the pen turns white only for the greeting.
    painter.drawText(QRect(0, 40, 480, 100), Qt::AlignCenter, QString::fromLatin1(p.title));
    font.setPixelSize(22);
    font.setBold(false);
    // The painter holds its own copy of the font, so the new size and weight have no effect until
    // the font is set again.
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 160, 480, 60), Qt::AlignCenter, greeting);
    return image;
}

// Draws the set of pictures that each product has. "ok &=" runs its right-hand side even after a
// failure, so one bad file does not stop the others and each failed one is reported.
bool DrawProduct(Writer& w, const Product& p) {
    bool ok = true;
    const char* states[] = {"_off", "_over", "_down", "_disabled"};
    for (const char* name : {"default", "play", "menu"}) {
        // The number s selects the name ending and the drawn state together, so s = 2 makes
        // "btn_play_down.png" with the pressed look. The two orders have to stay in step.
        for (int s = 0; s < 4; ++s)
            ok &= w.Add(p, QStringLiteral("btn_%1%2.png").arg(QLatin1String(name), QLatin1String(states[s])),
                        Button(p, s));
    }
    const std::pair<const char*, Symbol> symbols[] = {{"close", Symbol::Close},
                                                      {"minimize", Symbol::Minimize},
                                                      {"sound_on", Symbol::SoundOn},
                                                      {"sound_off", Symbol::SoundOff}};
    for (const auto& [name, symbol] : symbols) {
        for (int s = 0; s < 4; ++s)
            ok &= w.Add(p, QStringLiteral("btn_%1%2.png").arg(QLatin1String(name), QLatin1String(states[s])),
                        SymbolButton(p, s, symbol));
    }
    ok &= w.Add(p, "checkbox_on.png", CheckBox(p, true));
    ok &= w.Add(p, "checkbox_off.png", CheckBox(p, false));
    ok &= w.Add(p, "back_dialog.png", Frame(p, 420, 260));
    ok &= w.Add(p, "back_main.png", Frame(p, 800, 560));
    ok &= w.Add(p, "control_progressbar_frame.png", Frame(p, 600, 24));
    ok &= w.Add(p, "control_progressbar_lead.png", Bar(p.accent.lighter(170), 6, 18));
    ok &= w.Add(p, "scrollbar_handle.png", Bar(p.accent, 10, 40));
    // These aliases have no file ending, so their pictures are saved as PNG through Add's default
    // format.
    ok &= w.Add(p, "greenProgressBar", Bar(QColor(60, 170, 60), 8, 18));
    ok &= w.Add(p, "yellowProgressBar", Bar(QColor(220, 190, 50), 8, 18));
    ok &= w.Add(p, "redProgressBar", Bar(QColor(190, 50, 40), 8, 18));
    ok &= w.Add(p, "blueProgressBar", Bar(QColor(50, 110, 200), 8, 18));
    ok &= w.Add(p, "greenProgressArrow", Arrow(QColor(60, 170, 60)));
    ok &= w.Add(p, "yellowProgressArrow", Arrow(QColor(220, 190, 50)));
    ok &= w.Add(p, "greenCheckMark", CheckMark(QColor(60, 170, 60)));
    ok &= w.Add(p, "yellowCheckMark", CheckMark(QColor(220, 190, 50)));
    ok &= w.Add(p, "redCheckMark", CheckMark(QColor(190, 50, 40)));
    ok &= w.Add(p, "logo.png", Text(p, 300, 80, QString::fromLatin1(p.title), 36, QColor()));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before the application object is made, since the platform is chosen in its constructor.
    // It lets the tool run on a build machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drawing text needs the font system, which exists only with a QGuiApplication. The
    // constructor also removes the options Qt knows from argc, so the count is checked after it.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        // Wrong usage ends with 2, which a build can tell from the 1 for pictures that could not
        // be written.
        return 2;
    }
    Writer w(QString::fromLocal8Bit(argv[1]));
    bool ok = true;
    for (const Product& p : kProducts) ok &= DrawProduct(w, p);
    // These positions follow the order of kProducts, where drv comes before m3.
    const Product& tx2 = kProducts[0];
    const Product& m3 = kProducts[2];
    const Product& drv = kProducts[1];

    ok &= w.Add(tx2, "tx2.png", Icon(tx2));
    ok &= w.Add(drv, "drv.png", Icon(drv));
    ok &= w.Add(m3, "m3-Mac.png", Icon(m3));
    ok &= w.Add(m3, "emptyProgressBar", Bar(QColor(40, 40, 40), 8, 18));
    ok &= w.Add(m3, "small-logo2.png", Text(m3, 160, 40, "M3", 26, QColor()));
    ok &= w.Add(drv, "logo_ashvel.png", Text(drv, 300, 80, "ASHVEL", 36, QColor()));
    // DRV's drop-down buttons are JPEG pictures.
    ok &= w.Add(drv, "dropdown_off.jpg", Bar(drv.accent.darker(200), 20, 20), "JPEG");
    ok &= w.Add(drv, "dropdown_over.jpg", Bar(drv.accent, 20, 20), "JPEG");
    ok &= w.Add(tx2, "OsV_logo.png", Text(tx2, 300, 80, "OsV", 36, QColor()));

    // The splash and the logos that come translated.
    ok &= w.Add(tx2, "splash.png", SplashPicture(tx2, "Starting..."));
    const struct {
        const char* locale;
        const char* greeting;
    } splashes[] = {
        {"de_DE", "Wird gestartet..."}, {"es_ES", "Iniciando..."},      {"es_MX", "Iniciando..."},
        {"fr_FR", "Démarrage..."},      {"it_IT", "Avvio in corso..."}, {"ko_KR", "시작하는 중..."},
        {"pl_PL", "Uruchamianie..."},   {"pt_BR", "Iniciando..."},      {"pt_PT", "A iniciar..."},
        {"ru_RU", "Запуск..."},         {"zh_CN", "正在启动..."},       {"zh_TW", "正在啟動..."},
    };
    // The same alias is added once per locale and differs by language alone. The greetings hold
    // accented, Cyrillic and East Asian letters, so they are decoded as UTF-8.
    for (const auto& s : splashes)
        ok &= w.Add(tx2, "splash.png", SplashPicture(tx2, QString::fromUtf8(s.greeting)), "PNG", s.locale);
    for (const char* locale : {"zh_CN", "zh_TW"}) {
        // Turns "zh_CN" into "zhCN". The language attribute takes the form with the underscore,
        // while the aliases and lettering use the one without.
        const QString code = QString::fromLatin1(locale).remove(QLatin1Char('_'));
        // The two tx2 logos carry the locale in their alias, so the program has to ask for
        // "logo_zhCN.png" by name. The drv and m3 pictures below keep one alias and leave the
        // choice to Qt's language lookup.
        ok &= w.Add(tx2, "logo_" + code + ".png", Text(tx2, 300, 80, "TX2 " + code, 30, QColor()));
        ok &= w.Add(tx2, "OsV_logo_" + code + ".png", Text(tx2, 300, 80, "OsV " + code, 30, QColor()));
        ok &= w.Add(drv, "logo.png", Text(drv, 300, 80, "DRV " + code, 30, QColor()), "PNG", locale);
        ok &=
            w.Add(drv, "logo_ashvel.png", Text(drv, 300, 80, "ASHVEL " + code, 30, QColor()), "PNG", locale);
        ok &= w.Add(m3, "back_main.png", Frame(m3, 800, 560), "PNG", locale);
        ok &= w.Add(m3, "small-logo2.png", Text(m3, 160, 40, "M3 " + code, 20, QColor()), "PNG", locale);
    }
    // Comes last, as entries added later would be missing from the list. It runs even if a picture
    // failed, but the exit code still reports the failure.
    ok &= w.Finish();
    return ok ? 0 : 1;
}
