// CursorTableModel: answers a view from the cursor's own rows, and tells its views
// of the cursor's changes at each refresh (see cursor_model.h).
#include "cursor_model.h"

#include "data/data_source.h"
#include "data/table_cursor.h"

#include <QScopedValueRollback>

#include <algorithm>

namespace {

using data::CursorState;
using data::FieldKind;

// Characters a column needs when its kind has no defined size.
int kindWidthChars(FieldKind kind)
{
    switch (kind) {
    case FieldKind::WideString: return 0; // from the defined size
    case FieldKind::Memo: return 20;
    case FieldKind::Smallint: return 6;
    case FieldKind::Word: return 5;
    case FieldKind::Integer:
    case FieldKind::AutoInc: return 11;
    case FieldKind::Float: return 12;
    case FieldKind::Currency:
    case FieldKind::Bcd: return 14;
    case FieldKind::Boolean: return 5;
    case FieldKind::DateTime: return 19;
    case FieldKind::VarBytes:
    case FieldKind::Blob: return 8;
    case FieldKind::Guid: return 38;
    }
    return 10;
}

// Binary columns are not shown as text: their bytes mean nothing on screen.
bool isBinary(FieldKind kind)
{
    return kind == FieldKind::VarBytes || kind == FieldKind::Blob;
}

const QString kBinaryCellText = QStringLiteral("(BLOB)");

} // namespace

CursorTableModel::CursorTableModel(data::DataSource &source, QObject *parent)
    : QAbstractTableModel(parent), m_source(&source)
{
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CursorTableModel::refresh);
    m_source->addObserver(this);
    rebuild();
}

CursorTableModel::~CursorTableModel()
{
    if (m_source)
        m_source->removeObserver(this);
}

data::TableCursor *CursorTableModel::cursor() const
{
    return m_cursorGone || !m_source ? nullptr : m_source->dataSet();
}

int CursorTableModel::cursorRows() const
{
    const data::TableCursor *c = cursor();
    return c && c->active() ? static_cast<int>(c->recordCount()) : 0;
}

bool CursorTableModel::cursorInserting() const
{
    const data::TableCursor *c = cursor();
    return c && c->state() == CursorState::Inserting;
}

int CursorTableModel::cursorModelRow() const
{
    const data::TableCursor *c = cursor();
    if (!c || !c->active())
        return -1;
    if (c->state() == CursorState::Inserting)
        return cursorRows();
    const std::optional<size_t> row = c->currentRow();
    return row ? static_cast<int>(*row) : -1;
}

int CursorTableModel::cursorRowOf(int modelRow) const
{
    if (m_gapRow < 0 || modelRow < m_gapRow)
        return modelRow;
    if (m_gapShift < 0 && modelRow == m_gapRow)
        return -1; // the row being removed
    return modelRow + m_gapShift;
}

int CursorTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shownRows + (m_shownSlot ? 1 : 0);
}

int CursorTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

int CursorTableModel::currentRow() const
{
    const int row = cursorModelRow();
    return row < rowCount() ? row : -1;
}

bool CursorTableModel::insertUntouched() const
{
    return cursorInserting() && !m_pendingTouched;
}

QVariant CursorTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    data::TableCursor *c = cursor();
    if (!c || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const int row = cursorRowOf(index.row());
    const int rows = cursorRows();
    const bool inserting = c->state() == CursorState::Inserting;
    if (row < 0 || row >= rows + (inserting ? 1 : 0))
        return {}; // a row the views still show, which the cursor no longer has
    const size_t column = static_cast<size_t>(index.column());
    const data::Field &field = c->field(column);
    if (isBinary(field.kind()))
        return role == Qt::DisplayRole ? QVariant(kBinaryCellText) : QVariant();
    // The row being edited or inserted shows its pending values.
    const bool pending = (inserting && row == rows)
                         || (c->state() == CursorState::Editing && row == cursorModelRow());
    const std::string text = pending ? field.asString() : c->textAt(static_cast<size_t>(row), column);
    return QString::fromStdString(text);
}

QVariant CursorTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    data::TableCursor *c = cursor();
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && c && section >= 0 && section < m_columns)
            return QString::fromStdString(c->field(static_cast<size_t>(section)).fieldName());
        return {};
    }
    if (role == kIndicatorRole) {
        if (section < 0 || section != m_indicatorRow)
            return static_cast<int>(Indicator::None);
        switch (m_indicatorState) {
        case CursorState::Editing: return static_cast<int>(Indicator::Editing);
        case CursorState::Inserting: return static_cast<int>(Indicator::Inserting);
        default: return static_cast<int>(Indicator::Current);
        }
    }
    return {};
}

Qt::ItemFlags CursorTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    data::TableCursor *c = cursor();
    if (!c || !index.isValid())
        return f;
    const data::Field &field = c->field(static_cast<size_t>(index.column()));
    if (!field.readOnly() && !isBinary(field.kind()) && c->canModify())
        f |= Qt::ItemIsEditable;
    return f;
}

bool CursorTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    data::TableCursor *c = cursor();
    if (role != Qt::EditRole || !c || !index.isValid() || index.row() != currentRow())
        return false;
    if (!(flags(index) & Qt::ItemIsEditable))
        return false;
    data::Field &field = c->field(static_cast<size_t>(index.column()));
    const std::string text = value.toString().toStdString();
    if (c->state() == CursorState::Browsing) {
        if (field.asString() == text)
            return true; // nothing changed: the row stays as it is
        c->edit();
    }
    field.setAsString(text);
    refresh(); // what the user typed shows at once
    return true;
}

int CursorTableModel::displayWidthChars(int column) const
{
    data::TableCursor *c = cursor();
    if (!c || column < 0 || column >= m_columns)
        return 0;
    const data::Field &field = c->field(static_cast<size_t>(column));
    const int fromKind = kindWidthChars(field.kind());
    const int chars = fromKind > 0 ? fromKind : static_cast<int>(field.size());
    return std::max(chars, 1);
}

void CursorTableModel::rebuild()
{
    m_refreshTimer.stop();
    beginResetModel();
    data::TableCursor *c = cursor();
    const bool open = c && c->active();
    m_columns = open ? static_cast<int>(c->fieldCount()) : 0;
    m_shownRows = cursorRows();
    m_shownSlot = cursorInserting();
    m_pendingTouched = false;
    clearChanged();
    m_indicatorRow = cursorModelRow();
    m_indicatorState = c ? c->state() : CursorState::Closed;
    endResetModel();
    emit columnsRebuilt();
    emit currentRowChanged(m_indicatorRow);
}

void CursorTableModel::scheduleRefresh()
{
    if (m_refreshTimer.isActive())
        return;
    // The first change after a quiet spell shows at the next pass of the
    // event loop; changes that keep coming wait for the interval's end.
    const qint64 since = m_sinceRefresh.isValid() ? m_sinceRefresh.elapsed() : kRefreshIntervalMs;
    m_refreshTimer.start(static_cast<int>(std::max<qint64>(0, kRefreshIntervalMs - since)));
}

void CursorTableModel::refresh()
{
    if (m_updatingViews)
        return;
    m_refreshTimer.stop();
    m_sinceRefresh.start();
    const QScopedValueRollback<bool> updating(m_updatingViews, true);
    const int rows = cursorRows();
    const bool slot = cursorInserting();
    const int shown = rowCount();
    const int total = rows + (slot ? 1 : 0);
    // A slot that stays now holds the same row stored, or another row.
    if (m_shownSlot && m_shownRows < total && (rows != m_shownRows || !slot))
        markChanged(m_shownRows, m_shownRows, 0, m_columns - 1);
    if (total > shown) {
        beginInsertRows(QModelIndex(), shown, total - 1);
        m_shownRows = rows;
        m_shownSlot = slot;
        endInsertRows();
    } else if (total < shown) {
        beginRemoveRows(QModelIndex(), total, shown - 1);
        m_shownRows = rows;
        m_shownSlot = slot;
        endRemoveRows();
    } else {
        m_shownRows = rows;
        m_shownSlot = slot;
    }
    const int bottom = std::min(m_changedBottom, total - 1);
    if (m_changedTop >= 0 && m_changedTop <= bottom)
        emit dataChanged(index(m_changedTop, m_changedLeft), index(bottom, m_changedRight));
    clearChanged();

    const data::TableCursor *c = cursor();
    const int row = cursorModelRow();
    const CursorState state = c ? c->state() : CursorState::Closed;
    const int previous = m_indicatorRow;
    const bool moved = row != previous;
    const bool indicatorChanged = moved || state != m_indicatorState;
    m_indicatorRow = row;
    m_indicatorState = state;
    if (indicatorChanged)
        emit indicatorsChanged(previous < total ? previous : -1, row);
    if (moved)
        emit currentRowChanged(row);
}

void CursorTableModel::markChanged(int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    if (firstRow < 0 || m_columns == 0)
        return;
    firstColumn = std::clamp(firstColumn, 0, m_columns - 1);
    lastColumn = std::clamp(lastColumn, 0, m_columns - 1);
    if (m_changedTop < 0) {
        m_changedTop = firstRow;
        m_changedBottom = lastRow;
        m_changedLeft = firstColumn;
        m_changedRight = lastColumn;
        return;
    }
    m_changedTop = std::min(m_changedTop, firstRow);
    m_changedBottom = std::max(m_changedBottom, lastRow);
    m_changedLeft = std::min(m_changedLeft, firstColumn);
    m_changedRight = std::max(m_changedRight, lastColumn);
}

void CursorTableModel::clearChanged()
{
    m_changedTop = m_changedBottom = m_changedLeft = m_changedRight = -1;
}

void CursorTableModel::shiftChanged(int row, int by)
{
    if (m_changedTop < 0)
        return;
    if (m_changedTop > row)
        m_changedTop = std::max(row, m_changedTop + by);
    if (m_changedBottom >= row)
        m_changedBottom = std::max(m_changedTop, m_changedBottom + by);
}

void CursorTableModel::cursorOpened(data::TableCursor &)
{
    rebuild();
}

void CursorTableModel::cursorClosed(data::TableCursor &)
{
    rebuild();
}

void CursorTableModel::rowsReset(data::TableCursor &)
{
    rebuild();
}

void CursorTableModel::stateChanged(data::TableCursor &, data::CursorState state)
{
    if (state == CursorState::Inserting)
        m_pendingTouched = false;
    // Back to browsing, the row shows its stored values again (a discarded
    // edit). Editing starts from the stored values, so nothing changes then;
    // announcing it would also reset the cell editor that started the edit.
    if (state == CursorState::Browsing) {
        const int row = cursorModelRow();
        markChanged(row, row, 0, m_columns - 1);
    }
    scheduleRefresh();
}

void CursorTableModel::currentChanged(data::TableCursor &, std::optional<size_t>)
{
    scheduleRefresh();
}

void CursorTableModel::pendingValueChanged(data::TableCursor &, size_t field)
{
    m_pendingTouched = true;
    const int row = cursorModelRow();
    markChanged(row, row, static_cast<int>(field), static_cast<int>(field));
    scheduleRefresh();
}

void CursorTableModel::rowInserted(data::TableCursor &, size_t position)
{
    // The cursor posts new rows after the last one: they join the views at
    // the next refresh. A row placed among the rows shown goes in at once,
    // so that the rows shown stay the cursor's first rows.
    const int row = static_cast<int>(position);
    if (row < m_shownRows) {
        const QScopedValueRollback<bool> updating(m_updatingViews, true);
        m_gapRow = row;
        m_gapShift = 1;
        beginInsertRows(QModelIndex(), row, row);
        ++m_shownRows;
        m_gapRow = -1;
        endInsertRows();
        shiftChanged(row, 1);
        if (m_indicatorRow >= row)
            ++m_indicatorRow;
    }
    scheduleRefresh();
}

void CursorTableModel::rowChanged(data::TableCursor &, size_t position)
{
    const int row = static_cast<int>(position);
    markChanged(row, row, 0, m_columns - 1);
    scheduleRefresh();
}

void CursorTableModel::rowRemoved(data::TableCursor &, size_t position)
{
    // A row shown goes from the views at once (the rows after it move up);
    // one the views were not told of yet is simply never shown.
    const int row = static_cast<int>(position);
    if (row < m_shownRows) {
        const QScopedValueRollback<bool> updating(m_updatingViews, true);
        m_gapRow = row;
        m_gapShift = -1;
        beginRemoveRows(QModelIndex(), row, row);
        --m_shownRows;
        m_gapRow = -1;
        endRemoveRows();
        shiftChanged(row, -1);
        // The indicator is shown again on whatever row the cursor is on.
        if (m_indicatorRow == row)
            m_indicatorRow = -1;
        else if (m_indicatorRow > row)
            --m_indicatorRow;
    }
    scheduleRefresh();
}

void CursorTableModel::cursorDestroyed(data::TableCursor &)
{
    m_cursorGone = true;
    rebuild();
}
