// A plain cell painted by paintPlainCell looks exactly as the style paints it
// (pixel for pixel), for the styles it knows; any other cell or style is left
// to the style (nothing painted, false).
#include "cell_painting.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QTest>

#include <memory>

namespace {

// Paints the same cell twice on equal white images, once with paintPlainCell and once with the
// widget's own style, and compares the results. cellOption describes the cell from a widget that
// already has its style and font; plainImage and styleImage then paint it. One test takes cells
// that paintPlainCell must accept and match pixel for pixel. The other takes cells that it must
// refuse, leaving the image blank so that the style can still paint them.
constexpr QStyle::State kEnabledActive = QStyle::State_Enabled | QStyle::State_Active;

// Keeps a pointer to `widget`, through which styleImage later finds the style, so the widget must
// outlive the option.
QStyleOptionViewItem cellOption(const QWidget &widget, const QSize &size, Qt::Alignment alignment,
                                QStyle::State state, Qt::LayoutDirection direction)
{
    QStyleOptionViewItem option;
    // Comes first because it fills in the rect, state, direction and font metrics from the widget,
    // which the lines below replace; the palette stays the widget's.
    option.initFrom(&widget);
    // blankImage adds 6 by 4 pixels, so the cell has a margin of 3 at the left and right and 2
    // above and below. An 80 by 17 cell lies at x 3 to 82 and y 2 to 18 of an 86 by 21 image.
    // Paint that spills over the cell's edge lands in the margin and shows in the comparison.
    option.rect = QRect(QPoint(3, 2), size); // not at the image's corner
    option.state = state;
    option.direction = direction;
    option.displayAlignment = alignment;
    option.textElideMode = Qt::ElideNone;
    option.font = widget.font();
    option.fontMetrics = QFontMetrics(option.font);
    option.widget = &widget;
    return option;
}

QImage blankImage(const QSize &cell)
{
    QImage image(cell + QSize(6, 4), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// The style's own painting of the cell, as the grid's delegate would ask it.
QImage styleImage(const QStyleOptionViewItem &cell, const QString &text)
{
    QImage image = blankImage(cell.rect.size());
    QStyleOptionViewItem option = cell;
    option.text = text;
    // The style draws the text only when this flag is set; `cell` itself carries neither text nor
    // flag, as paintPlainCell gets the text as an argument.
    option.features |= QStyleOptionViewItem::HasDisplay;
    QPainter painter(&image);
    cell.widget->style()->drawControl(QStyle::CE_ItemViewItem, &option, &painter, cell.widget);
    return image;
}

// `painted` receives what paintPlainCell returned. The image is returned in both cases, so a
// refusal can be checked for stray paint.
QImage plainImage(const QStyleOptionViewItem &cell, const QString &text, bool *painted)
{
    QImage image = blankImage(cell.rect.size());
    QPainter painter(&image);
    *painted = paintPlainCell(painter, cell, text);
    return image;
}

std::unique_ptr<QStyle> makeStyle(const QString &name)
{
    // A QProxyStyle that overrides nothing and owns the Fusion style below it. Other names go to
    // the factory, which gives null for a style it does not know.
    if (name == QLatin1String("proxy"))
        return std::make_unique<QProxyStyle>(QStyleFactory::create("Fusion"));
    return std::unique_ptr<QStyle>(QStyleFactory::create(name));
}

} // namespace

class CellPaintingTest : public QObject {
    Q_OBJECT
private slots:
    void plainCellAsTheStylePaintsIt_data();
    void plainCellAsTheStylePaintsIt();
    void otherCellsAreLeftToTheStyle_data();
    void otherCellsAreLeftToTheStyle();
};

void CellPaintingTest::plainCellAsTheStylePaintsIt_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("direction");
    // Alignment, state and direction travel as plain ints and are cast back to their Qt types in
    // the test.
    QTest::addColumn<int>("fontPixels"); // 0: the default font
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    const int active = int(kEnabledActive);
    for (const char *style : {"Fusion", "Windows"}) {
        // Returns the address because a lambda's deduced return type would drop the reference and
        // copy the row; the values must be streamed into the row QTest keeps. The style is part of
        // the name, as in "Fusion, a word", so the 15 cells give 30 distinct rows.
        const auto row = [&](const char *name) {
            return &QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(style, name)));
        };
        *row("a word") << style << "Oberbayern" << QSize(80, 17) << left << active << int(Qt::LeftToRight) << 0;
        *row("empty") << style << "" << QSize(80, 17) << left << active << int(Qt::LeftToRight) << 0;
        *row("cut at the cell's edge") << style << "Regione statistica numero 1234567890"
                                       << QSize(60, 17) << left << active << int(Qt::LeftToRight) << 0;
        *row("accents and digits") << style << QString::fromUtf8("Müller-Straße 12, ÄÖÜ 3.5")
                                   << QSize(140, 17) << left << active << int(Qt::LeftToRight) << 0;
        *row("beyond Latin-1") << style << QString::fromUtf8("Łódź – Zürich") << QSize(140, 17) << left
                               << active << int(Qt::LeftToRight) << 0;
        *row("taller than a line") << style << "Citta 977" << QSize(80, 40) << left << active
                                   << int(Qt::LeftToRight) << 0;
        *row("lower than a line") << style << "Citta 977" << QSize(80, 8) << left << active
                                  << int(Qt::LeftToRight) << 0;
        *row("right aligned") << style << "12345" << QSize(80, 17) << int(Qt::AlignRight | Qt::AlignVCenter)
                              << active << int(Qt::LeftToRight) << 0;
        *row("centred at the top") << style << "SM" << QSize(80, 30) << int(Qt::AlignHCenter | Qt::AlignTop)
                                   << active << int(Qt::LeftToRight) << 0;
        *row("at the bottom") << style << "SM" << QSize(80, 30) << int(Qt::AlignLeft | Qt::AlignBottom)
                              << active << int(Qt::LeftToRight) << 0;
        *row("window inactive") << style << "Oberbayern" << QSize(80, 17) << left
                                << int(QStyle::State_Enabled) << int(Qt::LeftToRight) << 0;
        *row("disabled") << style << "Oberbayern" << QSize(80, 17) << left << int(QStyle::State_None)
                         << int(Qt::LeftToRight) << 0;
        *row("the window's font") << style << "Oberbayern 1998" << QSize(80, 15) << left << active
                                  << int(Qt::LeftToRight) << 11;
        *row("the window's font, cut") << style << "Regione statistica numero 1234567890" << QSize(60, 15)
                                       << left << active << int(Qt::LeftToRight) << 11;
        *row("right to left") << style << "Oberbayern" << QSize(80, 17) << left << active
                              << int(Qt::RightToLeft) << 0;
    }
}

void CellPaintingTest::plainCellAsTheStylePaintsIt()
{
    QFETCH(QString, style);
    QFETCH(QString, text);
    QFETCH(QSize, size);
    QFETCH(int, alignment);
    QFETCH(int, state);
    QFETCH(int, direction);
    QFETCH(int, fontPixels);
    // Declared before the widget so that it is destroyed after it: setStyle() does not take
    // ownership, and the widget must not be left with a dead style.
    const std::unique_ptr<QStyle> theStyle = makeStyle(style);
    QVERIFY(theStyle);
    QWidget widget;
    widget.setStyle(theStyle.get());
    if (fontPixels > 0) {
        // As the window sets it: a design font, or the nearest sans font.
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setStyleHint(QFont::SansSerif);
        font.setPixelSize(fontPixels);
        widget.setFont(font);
    }
    // Only now, since the option copies the widget's font and palette as they are at this moment.
    const QStyleOptionViewItem cell = cellOption(widget, size, Qt::Alignment(alignment), QStyle::State(state),
                                                 Qt::LayoutDirection(direction));
    bool painted = false;
    const QImage plain = plainImage(cell, text, &painted);
    // Needed besides the comparison: for the empty text the expected image is blank, and a refusal
    // would match it too.
    QVERIFY(painted);
    const QImage expected = styleImage(cell, text);
    QCOMPARE(plain, expected);
    // A text shows (the comparison is not of two empty cells).
    QCOMPARE(expected == blankImage(size), text.isEmpty());
}

void CellPaintingTest::otherCellsAreLeftToTheStyle_data()
{
    // The rows start from a cell of the accepted kind, "x" in Fusion with no features, and change
    // what their name says. A row that fails thus points to the condition that paintPlainCell
    // misses.
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("features");
    QTest::addColumn<bool>("background");
    QTest::addColumn<int>("elide");
    const int active = int(kEnabledActive);
    const int none = int(QStyleOptionViewItem::None);
    const int noElision = int(Qt::ElideNone);
    QTest::newRow("selected") << "Fusion" << "x" << int(kEnabledActive | QStyle::State_Selected) << none << false << noElision;
    QTest::newRow("focused") << "Fusion" << "x" << int(kEnabledActive | QStyle::State_HasFocus) << none << false << noElision;
    QTest::newRow("under the mouse") << "Fusion" << "x" << int(kEnabledActive | QStyle::State_MouseOver) << none
                                     << false << noElision;
    QTest::newRow("being edited") << "Fusion" << "x" << int(kEnabledActive | QStyle::State_Editing) << none
                                  << false << noElision;
    QTest::newRow("two lines") << "Fusion" << "first\nsecond" << active << none << false << noElision;
    // A line break without a newline character: looking for '\n' alone would let this text
    // through.
    QTest::newRow("two lines, separator") << "Fusion" << QStringLiteral("first") + QChar::LineSeparator + "second"
                                          << active << none << false << noElision;
    QTest::newRow("wrapped") << "Fusion" << "x" << active << int(QStyleOptionViewItem::WrapText) << false << noElision;
    QTest::newRow("check box") << "Fusion" << "x" << active << int(QStyleOptionViewItem::HasCheckIndicator)
                               << false << noElision;
    QTest::newRow("icon") << "Fusion" << "x" << active << int(QStyleOptionViewItem::HasDecoration) << false << noElision;
    QTest::newRow("own background") << "Fusion" << "x" << active << none << true << noElision;
    // This text is accepted in the other test, where ElideNone just cuts it at the edge. With
    // ElideRight the style shortens it with an ellipsis instead.
    QTest::newRow("elided") << "Fusion" << "Regione statistica numero 1234567890" << active << none << false
                            << int(Qt::ElideRight);
    // The proxy here draws just as Fusion does, yet it must be refused, since a proxy style may
    // override any part of the drawing.
    QTest::newRow("a style of its own") << "proxy" << "x" << active << none << false << noElision;
}

void CellPaintingTest::otherCellsAreLeftToTheStyle()
{
    QFETCH(QString, style);
    QFETCH(QString, text);
    QFETCH(int, state);
    QFETCH(int, features);
    QFETCH(bool, background);
    QFETCH(int, elide);
    const std::unique_ptr<QStyle> theStyle = makeStyle(style);
    QWidget widget;
    widget.setStyle(theStyle.get());
    QStyleOptionViewItem cell = cellOption(widget, QSize(80, 17), Qt::AlignLeft | Qt::AlignVCenter,
                                           QStyle::State(state), Qt::LeftToRight);
    cell.features = QStyleOptionViewItem::ViewItemFeatures(features);
    // Other rows keep the option's default brush, which paints no background.
    if (background)
        cell.backgroundBrush = QBrush(Qt::yellow);
    // Replaces the ElideNone that cellOption has set.
    cell.textElideMode = Qt::TextElideMode(elide);
    bool painted = true;
    const QImage image = plainImage(cell, text, &painted);
    QVERIFY(!painted);
    // Returning false is not enough: the whole image, margin included, must be untouched, or the
    // style would paint over leftovers.
    QCOMPARE(image, blankImage(cell.rect.size()));
}

// Styles, fonts and widgets need the QApplication that this main creates.
QTEST_MAIN(CellPaintingTest)
#include "base_cell_painting_test.moc"
