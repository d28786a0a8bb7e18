// CursorTableModel: answers a view from the cursor's own rows.
#include "cursor_model.h"

#include "data/data_source.h"
#include "data/table_cursor.h"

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

bool CursorTableModel::isPendingRow(int row) const
{
    return m_pendingRow && row == m_cursorRows;
}

int CursorTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_cursorRows + (m_pendingRow ? 1 : 0);
}

int CursorTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

int CursorTableModel::currentRow() const
{
    const data::TableCursor *c = cursor();
    if (!c || !c->active())
        return -1;
    if (m_pendingRow)
        return m_cursorRows;
    const std::optional<size_t> row = c->currentRow();
    return row && static_cast<int>(*row) < m_cursorRows ? static_cast<int>(*row) : -1;
}

bool CursorTableModel::insertUntouched() const
{
    return m_pendingRow && !m_pendingTouched;
}

QVariant CursorTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    data::TableCursor *c = cursor();
    if (!c || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const size_t column = static_cast<size_t>(index.column());
    const data::Field &field = c->field(column);
    if (isBinary(field.kind()))
        return role == Qt::DisplayRole ? QVariant(kBinaryCellText) : QVariant();
    // The row being edited or inserted shows its pending values.
    const bool pending = isPendingRow(index.row())
                         || (index.row() == currentRow() && c->state() != CursorState::Browsing);
    const std::string text = pending ? field.asString()
                                     : c->textAt(static_cast<size_t>(index.row()), column);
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
        if (section != currentRow())
            return static_cast<int>(Indicator::None);
        switch (c ? c->state() : CursorState::Closed) {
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
    beginResetModel();
    data::TableCursor *c = cursor();
    const bool open = c && c->active();
    m_columns = open ? static_cast<int>(c->fieldCount()) : 0;
    m_cursorRows = open ? static_cast<int>(c->recordCount()) : 0;
    m_pendingRow = open && c->state() == CursorState::Inserting;
    m_pendingTouched = false;
    m_indicatorRow = currentRow();
    endResetModel();
    emit columnsRebuilt();
    emit currentRowChanged(m_indicatorRow);
}

// Shows or hides the extra row of a pending insert to match the cursor.
void CursorTableModel::syncPendingRow()
{
    data::TableCursor *c = cursor();
    const bool wanted = c && c->state() == CursorState::Inserting;
    if (wanted == m_pendingRow)
        return;
    if (wanted) {
        beginInsertRows(QModelIndex(), m_cursorRows, m_cursorRows);
        m_pendingRow = true;
        m_pendingTouched = false;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), m_cursorRows, m_cursorRows);
        m_pendingRow = false;
        endRemoveRows();
    }
}

// Repaints the indicator beside the row it left and the row it is on now.
void CursorTableModel::updateIndicator()
{
    const int row = currentRow();
    const int rows = rowCount();
    emit indicatorsChanged(m_indicatorRow < rows ? m_indicatorRow : -1, row);
    const bool moved = row != m_indicatorRow;
    m_indicatorRow = row;
    if (moved)
        emit currentRowChanged(row);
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
    syncPendingRow();
    // Back to browsing, the row shows its stored values again (a discarded
    // edit). Editing starts from the stored values, so nothing changes then;
    // announcing it would also reset the cell editor that started the edit.
    const int row = currentRow();
    if (state == CursorState::Browsing && row >= 0 && m_columns > 0)
        emit dataChanged(index(row, 0), index(row, m_columns - 1));
    updateIndicator();
}

void CursorTableModel::currentChanged(data::TableCursor &, std::optional<size_t>)
{
    updateIndicator();
}

void CursorTableModel::pendingValueChanged(data::TableCursor &, size_t field)
{
    m_pendingTouched = true;
    const int row = currentRow();
    if (row >= 0 && static_cast<int>(field) < m_columns)
        emit dataChanged(index(row, static_cast<int>(field)), index(row, static_cast<int>(field)));
}

void CursorTableModel::rowInserted(data::TableCursor &, size_t position)
{
    data::TableCursor *c = cursor();
    if (m_pendingRow && static_cast<int>(position) == m_cursorRows && c
        && c->state() != CursorState::Inserting) {
        // The posted new row takes the place of the pending one at the end:
        // the same row, now stored; no row comes or goes.
        m_pendingRow = false;
        ++m_cursorRows;
        if (m_columns > 0)
            emit dataChanged(index(m_cursorRows - 1, 0), index(m_cursorRows - 1, m_columns - 1));
        updateIndicator();
        return;
    }
    // Otherwise the pending row goes before the stored one comes.
    syncPendingRow();
    const int row = std::min(static_cast<int>(position), m_cursorRows);
    beginInsertRows(QModelIndex(), row, row);
    ++m_cursorRows;
    endInsertRows();
    updateIndicator();
}

void CursorTableModel::rowChanged(data::TableCursor &, size_t position)
{
    const int row = static_cast<int>(position);
    if (row < m_cursorRows && m_columns > 0)
        emit dataChanged(index(row, 0), index(row, m_columns - 1));
}

void CursorTableModel::rowRemoved(data::TableCursor &, size_t position)
{
    const int row = static_cast<int>(position);
    if (row >= m_cursorRows)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    --m_cursorRows;
    endRemoveRows();
    updateIndicator();
}

void CursorTableModel::cursorDestroyed(data::TableCursor &)
{
    m_cursorGone = true;
    rebuild();
}
