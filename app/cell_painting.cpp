// paintPlainCell: one layout of a cell's text, placed and clipped as the
// common item-view painting places it (see cell_painting.h).
#include "cell_painting.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextLayout>

#include <cmath>

namespace {

// The cell states that the style paints with more than the text.
constexpr QStyle::State kNotPlain = QStyle::State_Selected | QStyle::State_HasFocus
                                    | QStyle::State_MouseOver | QStyle::State_Editing;

bool paintsCellsTheCommonWay(const QStyle &style)
{
    const QString name = style.name();
    return name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
}

bool isLatin1(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            return false;
    }
    return true;
}

bool isOneLine(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

} // namespace

bool paintPlainCell(QPainter &painter, const QStyleOptionViewItem &option, const QString &text)
{
    if (option.state & kNotPlain)
        return false;
    if (option.features & (QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator
                           | QStyleOptionViewItem::HasDecoration))
        return false;
    if (option.backgroundBrush.style() != Qt::NoBrush || !isOneLine(text))
        return false;
    if (option.textElideMode != Qt::ElideNone)
        return false; // the style would shorten a text too long for its cell
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    if (!style || !paintsCellsTheCommonWay(*style))
        return false;
    if (text.isEmpty())
        return true; // a plain cell without text shows the view's background

    // The text's room: the cell less the focus frame's margin and one pixel
    // on either side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect room = option.rect.adjusted(margin, 0, -margin, 0);

    QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const Qt::Alignment across = QStyle::visualAlignment(option.direction, option.displayAlignment)
                                 & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
    const Qt::Alignment upDown = option.displayAlignment & Qt::AlignVertical_Mask;
    painter.save();
    painter.setClipRect(option.rect);
    painter.setPen(option.palette.color(group, QPalette::Text));
    if (option.direction == Qt::LeftToRight && across == Qt::AlignLeft && isLatin1(text)) {
        // Latin-1 text, from the left: the font's own line, its characters
        // shaped once and drawn from the baseline, without the line
        // layout's search for break opportunities.
        const QFontMetricsF metrics(option.font);
        const int height = static_cast<int>(std::ceil(metrics.ascent() + metrics.descent()));
        const QRect placed = QStyle::alignedRect(option.direction, upDown, QSize(room.width(), height), room);
        painter.setFont(option.font);
        painter.drawText(QPointF(room.x(), placed.y() + metrics.ascent()), text);
    } else {
        // Any other text: one line laid out across the room's width, which
        // also aligns it.
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::ManualWrap);
        textOption.setTextDirection(option.direction);
        textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));
        QTextLayout layout(text, option.font);
        layout.setTextOption(textOption);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(room.width());
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        const QRect placed = QStyle::alignedRect(option.direction, upDown,
                                                 QSize(room.width(), static_cast<int>(line.height())), room);
        layout.draw(&painter, QPointF(room.x(), placed.y()));
    }
    painter.restore();
    return true;
}
