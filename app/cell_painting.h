// Painting one plain cell of a grid: a text of one line, neither selected nor
// focused nor hovered nor being edited, which is every cell of a grid but its
// current one.
//
// The style's own way to paint an item-view cell lays the text out four or
// five times (to place the check box, the icon and the text, to elide it, to
// draw it); a grid that refreshes while an update run posts rows spends most
// of its painting time there. paintPlainCell() shapes the text once and
// draws it where the style would, in the colour the style would, clipped to
// the cell as the style clips it (tests/app check the pixels against the
// style's own painting). A text of Latin-1 characters aligned to the left,
// the common cell, is drawn from the font's baseline with no line layout at
// all; any other text is laid out as one line.
//
// It paints only for the styles whose item-view cells are painted the common
// way (Fusion and Windows); for any other style, and for any cell that is not
// plain, it paints nothing and returns false: the caller then has the style
// paint the cell. A plain cell's text is cut at the cell's edge, never
// shortened with an ellipsis (the grids set no elision); a cell asked to
// elide is left to the style.
#pragma once

class QPainter;
class QString;
class QStyleOptionViewItem;

// Paints `text` in the cell `option` describes (its rect, state, palette,
// font, alignment, direction and widget); false when the cell is not a plain
// one (nothing painted).
bool paintPlainCell(QPainter &painter, const QStyleOptionViewItem &option, const QString &text);
