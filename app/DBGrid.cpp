// DBGrid: the table view, its indicator column, its cell editor and the
// selection model through which every move of the current cell goes to the
// cursor first.
#include "DBGrid.h"

#include "boxes.h"
#include "cell_painting.h"
#include "cursor_model.h"

#include "data/data_source.h"
#include "data/table_cursor.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include <algorithm>
#include <exception>

namespace {

constexpr int kIndicatorWidth = 11;     // pixels at 96 dpi
constexpr int kCellPadding = 4;         // pixels beside a cell's text
constexpr int kRowPadding = 4;          // pixels above and below a row's text
const QString kDeleteQuestion = QStringLiteral("Delete record?");

void showFailureOf(const std::exception &failure)
{
    showFailureBox(QString::fromUtf8(failure.what()));
}

// The narrow column at the left: a triangle beside the current row, an
// I-beam while it is being edited, an asterisk while it is being inserted.
// Its size is fixed, so it is never measured from its sections' contents,
// which would cost a look at hundreds of rows at every change.
class IndicatorHeader : public QHeaderView {
public:
    explicit IndicatorHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent) {}

    QSize sizeHint() const override { return QSize(width(), defaultSectionSize()); }

    // Repaints the indicators beside two rows.
    void updateRows(int first, int second)
    {
        for (int row : {first, second}) {
            if (row < 0 || row >= count())
                continue;
            viewport()->update(0, sectionViewportPosition(row), viewport()->width(), sectionSize(row));
        }
    }

protected:
    QSize sectionSizeFromContents(int) const override
    {
        return QSize(width(), defaultSectionSize());
    }

    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        // The base painting leaves the painter clipped to nothing.
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        if (!model())
            return;
        const auto marker = static_cast<CursorTableModel::Indicator>(
            model()->headerData(logicalIndex, Qt::Vertical, CursorTableModel::kIndicatorRole).toInt());
        if (marker == CursorTableModel::Indicator::None)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        const QColor ink = palette().color(QPalette::ButtonText);
        painter->setPen(ink);
        painter->setBrush(ink);
        const QPoint c = rect.center();
        const int s = std::max(2, rect.height() / 4);
        switch (marker) {
        case CursorTableModel::Indicator::Current: {
            QPainterPath triangle;
            triangle.moveTo(c.x() - s / 2, c.y() - s);
            triangle.lineTo(c.x() + s / 2 + 1, c.y());
            triangle.lineTo(c.x() - s / 2, c.y() + s);
            triangle.closeSubpath();
            painter->drawPath(triangle);
            break;
        }
        case CursorTableModel::Indicator::Editing:
            painter->drawLine(c.x(), c.y() - s, c.x(), c.y() + s);
            painter->drawLine(c.x() - s / 2, c.y() - s, c.x() + s / 2, c.y() - s);
            painter->drawLine(c.x() - s / 2, c.y() + s, c.x() + s / 2, c.y() + s);
            break;
        case CursorTableModel::Indicator::Inserting:
            painter->drawLine(c.x(), c.y() - s, c.x(), c.y() + s);
            painter->drawLine(c.x() - s, c.y() - s / 2, c.x() + s, c.y() + s / 2);
            painter->drawLine(c.x() - s, c.y() + s / 2, c.x() + s, c.y() - s / 2);
            break;
        case CursorTableModel::Indicator::None:
            break;
        }
        painter->restore();
    }
};

// The row of column titles. Its height is fixed once the columns are built
// (DBGrid::rebuildColumns), so its size hint needs no measuring of the titles,
// which the view would otherwise do at every layout, after each refresh that
// brings new rows.
class TitleHeader : public QHeaderView {
public:
    explicit TitleHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

    QSize sizeHint() const override
    {
        if (minimumHeight() != maximumHeight())
            return QHeaderView::sizeHint();
        // The view takes only the height from a horizontal header's hint.
        return QSize(defaultSectionSize(), minimumHeight());
    }
};

} // namespace

// Every change of the current cell comes here first. A change of row moves
// the cursor (after committing an open cell editor); the view then shows the
// row the cursor is on, whether it moved or not.
class CursorSelectionModel : public QItemSelectionModel {
public:
    CursorSelectionModel(QAbstractItemModel *model, DBGrid *grid)
        : QItemSelectionModel(model, grid), m_grid(grid) {}

    void setCurrentIndex(const QModelIndex &index, SelectionFlags command) override
    {
        CursorTableModel *model = m_grid->m_model;
        if (m_grid->m_following || !model || model->updatingViews() || !index.isValid()) {
            show(index, command);
            return;
        }
        if (m_grid->m_locked)
            return;
        if (index.row() != model->currentRow()) {
            if (!m_grid->finishCellEditing())
                return;
            if (!m_grid->moveCursorToRow(index.row()))
                return;
        }
        const int row = model->currentRow();
        if (row >= 0)
            show(model->index(row, index.column()), ClearAndSelect);
    }

    void select(const QItemSelection &selection, SelectionFlags command) override
    {
        // Only the current cell is ever selected (see show()).
        if (m_showing || selection.isEmpty())
            QItemSelectionModel::select(selection, command);
    }

    // Only the grid that has the focus shows its current cell selected.
    void showSelection(bool visible)
    {
        m_showing = true;
        if (visible && currentIndex().isValid())
            QItemSelectionModel::select(currentIndex(), ClearAndSelect);
        else
            clearSelection();
        m_showing = false;
    }

private:
    void show(const QModelIndex &index, SelectionFlags command)
    {
        m_showing = true;
        const bool visible = m_grid->hasFocus();
        QItemSelectionModel::setCurrentIndex(index, !index.isValid() ? command
                                                    : visible     ? ClearAndSelect
                                                                  : SelectionFlags(Clear));
        m_showing = false;
    }

    DBGrid *m_grid;
    bool m_showing = false;
};

// The cells' painting and the in-place cell editor: a line edit whose first
// change puts the cursor into editing, and whose text is set into the
// cursor's field when it closes. A plain cell (every one but the current)
// is painted by paintPlainCell, the others by the style; the model gives
// only the cells' texts (no font, colour or alignment of their own).
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(DBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        if (!paintPlainCell(*painter, option, index.data(Qt::DisplayRole).toString()))
            QStyledItemDelegate::paint(painter, option, index);
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setFrame(false);
            QObject::connect(line, &QLineEdit::textEdited, m_grid, &DBGrid::cellTextEdited);
        }
        m_grid->m_editor = editor;
        return editor;
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        if (m_grid->m_committing)
            return;
        m_grid->m_committing = true;
        m_grid->m_commitFailed = false;
        try {
            QStyledItemDelegate::setModelData(editor, model, index);
        } catch (const std::exception &failure) {
            m_grid->m_commitFailed = true;
            showFailureOf(failure);
        }
        m_grid->m_committing = false;
    }

private:
    DBGrid *m_grid;
};

DBGrid::DBGrid(QWidget *parent) : QTableView(parent)
{
    setHorizontalHeader(new TitleHeader(this));
    setVerticalHeader(new IndicatorHeader(this));
    setItemDelegate(new CellDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setCornerButtonEnabled(false);
    setFocusPolicy(Qt::StrongFocus);

    QHeaderView *rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setSectionsClickable(false);
    rows->setHighlightSections(false);
    QHeaderView *columns = horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setSectionsMovable(true);
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setStretchLastSection(false);

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        const bool wasInside = old && (old == this || isAncestorOf(old));
        const bool isInside = now && (now == this || isAncestorOf(now));
        // Focus that goes to a box or another program is no leaving: the
        // grid gets it back when that closes.
        if (wasInside && !isInside && now && now->window() == window())
            focusLeft(now);
    });
}

DBGrid::~DBGrid()
{
    setDataSource(nullptr);
}

void DBGrid::setDataSource(data::DataSource *source)
{
    CursorTableModel *old = m_model;
    QItemSelectionModel *oldSelection = selectionModel();
    m_model = nullptr;
    if (source) {
        m_model = new CursorTableModel(*source, this);
        setModel(m_model);
        setSelectionModel(new CursorSelectionModel(m_model, this));
        connect(m_model, &CursorTableModel::currentRowChanged, this, &DBGrid::followCursor);
        connect(m_model, &CursorTableModel::columnsRebuilt, this, &DBGrid::rebuildColumns);
        connect(m_model, &CursorTableModel::indicatorsChanged,
                static_cast<IndicatorHeader *>(verticalHeader()), &IndicatorHeader::updateRows);
        rebuildColumns();
        followCursor(m_model->currentRow());
    } else {
        setModel(nullptr);
    }
    if (oldSelection && oldSelection != selectionModel())
        delete oldSelection;
    delete old;
}

void DBGrid::setInputLocked(bool locked)
{
    if (locked)
        finishCellEditing();
    m_locked = locked;
}

bool DBGrid::finishCellEditing()
{
    QWidget *editor = m_editor;
    if (!editor)
        return true;
    m_editor = nullptr;
    m_commitFailed = false;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return !m_commitFailed;
}

bool DBGrid::guarded(const std::function<void()> &action)
{
    bool done = true;
    try {
        action();
    } catch (const std::exception &failure) {
        showFailureOf(failure);
        done = false;
    }
    // What the user did shows at once, not at the model's next refresh.
    refreshModel();
    return done;
}

void DBGrid::refreshModel()
{
    if (m_model)
        m_model->refresh();
}

bool DBGrid::moveCursorToRow(int row)
{
    data::TableCursor *cursor = m_model ? m_model->cursor() : nullptr;
    if (!cursor || !cursor->active() || row < 0)
        return false;
    if (row >= static_cast<int>(cursor->recordCount()))
        return false; // the pending new row: the cursor is already there
    return guarded([&] { cursor->moveTo(static_cast<size_t>(row)); });
}

void DBGrid::followCursor(int row)
{
    if (!m_model)
        return;
    m_following = true;
    if (row >= 0 && m_model->columnCount() > 0) {
        const int column = std::max(currentIndex().column(), 0);
        const QModelIndex index = m_model->index(row, std::min(column, m_model->columnCount() - 1));
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    } else {
        selectionModel()->clear();
    }
    m_following = false;
}

void DBGrid::rebuildColumns()
{
    if (!m_model)
        return;
    const QFontMetrics metrics(font());
    const QFontMetrics titleMetrics(horizontalHeader()->font());
    const double scale = logicalDpiX() / 96.0;
    const int rowHeight = metrics.height() + static_cast<int>(kRowPadding * scale);
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setFixedWidth(static_cast<int>(kIndicatorWidth * scale));
    horizontalHeader()->setMinimumSectionSize(rowHeight);
    horizontalHeader()->setFixedHeight(titleMetrics.height() + static_cast<int>(kRowPadding * scale));
    const int padding = static_cast<int>(kCellPadding * scale);
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const QString title = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        const int content = m_model->displayWidthChars(column) * metrics.averageCharWidth();
        setColumnWidth(column, std::max(content, titleMetrics.horizontalAdvance(title)) + padding);
    }
}

void DBGrid::appendRow()
{
    data::TableCursor *cursor = m_model ? m_model->cursor() : nullptr;
    if (!cursor || !cursor->active() || m_model->insertUntouched())
        return;
    if (!finishCellEditing())
        return;
    guarded([&] { cursor->append(); });
}

void DBGrid::deleteCurrentRow()
{
    data::TableCursor *cursor = m_model ? m_model->cursor() : nullptr;
    if (!cursor || !cursor->active() || m_model->currentRow() < 0)
        return;
    if (!confirmBox(kDeleteQuestion))
        return;
    if (m_editor) {
        QWidget *editor = m_editor;
        m_editor = nullptr;
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
    guarded([&] {
        // A row being inserted is not in the table yet: deleting it is
        // abandoning it. A row being edited loses its changes first.
        const bool inserting = cursor->state() == data::CursorState::Inserting;
        cursor->cancel();
        if (!inserting)
            cursor->deleteRecord();
    });
}

void DBGrid::cancelPendingRow()
{
    data::TableCursor *cursor = m_model ? m_model->cursor() : nullptr;
    if (cursor && cursor->active() && cursor->state() != data::CursorState::Browsing)
        guarded([&] { cursor->cancel(); });
}

void DBGrid::cellTextEdited()
{
    data::TableCursor *cursor = m_model ? m_model->cursor() : nullptr;
    if (!cursor || !cursor->active() || cursor->state() != data::CursorState::Browsing)
        return;
    if (!guarded([&] { cursor->edit(); }) && m_editor) {
        QWidget *editor = m_editor;
        m_editor = nullptr;
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
}

void DBGrid::focusLeft(QWidget *)
{
    if (m_locked || !m_model || !m_model->insertUntouched())
        return;
    cancelPendingRow();
}

void DBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor == m_editor)
        m_editor = nullptr;
    QTableView::closeEditor(editor, hint);
}

bool DBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (m_locked)
        return false;
    return QTableView::edit(index, trigger, event);
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    if (m_locked) {
        event->accept();
        return;
    }
    refreshModel(); // the key acts on the rows as they are now
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Insert:
        if (event->modifiers() == Qt::NoModifier) {
            appendRow();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (ctrl) {
            deleteCurrentRow();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (state() != QAbstractItemView::EditingState) {
            cancelPendingRow();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex DBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (!m_model || m_locked)
        return currentIndex();
    const int rows = m_model->rowCount();
    const int columns = m_model->columnCount();
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    const int column = current.isValid() ? current.column() : 0;
    const bool onLastRow = row == rows - 1;
    switch (action) {
    case MoveDown:
        if (columns > 0 && (rows == 0 || onLastRow)) {
            appendRow();
            return m_model->index(m_model->currentRow(), std::max(column, 0));
        }
        break;
    case MoveNext:
        if (columns == 0 || row < 0)
            return current;
        if (column + 1 < columns)
            return m_model->index(row, column + 1);
        if (!onLastRow)
            return m_model->index(row + 1, 0);
        appendRow();
        return m_model->index(m_model->currentRow(), m_model->currentRow() == row ? column : 0);
    case MovePrevious:
        if (columns == 0 || row < 0)
            return current;
        if (column > 0)
            return m_model->index(row, column - 1);
        if (row > 0)
            return m_model->index(row - 1, columns - 1);
        return current;
    default:
        break;
    }
    return QTableView::moveCursor(action, modifiers);
}

bool DBGrid::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab move from cell to cell while the grid has columns.
    if (m_model && tabKeyNavigation() && !m_locked)
        refreshModel();
    if (m_model && m_model->columnCount() > 0 && tabKeyNavigation() && !m_locked) {
        const QModelIndex target = moveCursor(next ? MoveNext : MovePrevious, Qt::NoModifier);
        if (target.isValid())
            selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        return true;
    }
    return QTableView::focusNextPrevChild(next);
}

void DBGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    if (auto *selection = dynamic_cast<CursorSelectionModel *>(selectionModel()))
        selection->showSelection(true);
}

void DBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    if (auto *selection = dynamic_cast<CursorSelectionModel *>(selectionModel()))
        selection->showSelection(false);
}

void DBGrid::mousePressEvent(QMouseEvent *event)
{
    if (m_locked) {
        event->accept();
        return;
    }
    refreshModel(); // the click lands on the rows as they are now
    QTableView::mousePressEvent(event);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_locked) {
        event->accept();
        return;
    }
    refreshModel();
    QTableView::mouseDoubleClickEvent(event);
}
