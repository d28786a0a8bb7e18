// paintPlainCell: one layout of a cell's text, placed and clipped as the
// common item-view painting places it (see cell_painting.h).
#include "cell_painting.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextLayout>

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

    // Placed in the room by the cell's vertical alignment; the line itself
    // aligns the text across the room's width.
    const QSize size(room.width(), static_cast<int>(line.height()));
    const QRect placed = QStyle::alignedRect(option.direction, option.displayAlignment & Qt::AlignVertical_Mask,
                                             size, room);

    QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter.save();
    painter.setClipRect(option.rect);
    painter.setPen(option.palette.color(group, QPalette::Text));
    layout.draw(&painter, QPointF(room.x(), placed.y()));
    painter.restore();
    return true;
}
