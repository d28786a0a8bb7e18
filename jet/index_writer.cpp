// Index maintenance: the tree shape it keeps is described in index_writer.h.
//
// During an operation the touched pages live in m_nodes, parsed; an
// intermediate page is held as its list of children (the tail included, with
// the last entry under it looked up), which makes "one entry per child but
// the tail" a matter of encoding only. flush() writes what changed.
#include "jet/index_writer.h"

#include "jet/errors.h"

#include <algorithm>
#include <set>

namespace jet {
namespace {

// Bounds two walks that damaged links could make endless: the steps from the root to a leaf in
// descend(), and the chain of tail pages node() loads inside one another.
constexpr int kMaxDepth = 32;

// The size of an entry with its whole key, before any shared prefix is taken out. packedSize()
// counts a prefix once per page, so a sum of these sizes is at least the packed size of the same
// entries; splitUpward() relies on that.
size_t rawEntrySize(const IndexKey& key, bool leaf)
{
    return key.size() + indexformat::kRowSize + (leaf ? 0 : indexformat::kChildSize);
}

std::string rowText(RowId row)
{
    return "row " + std::to_string(row.page) + ":" + std::to_string(row.slot);
}

} // namespace

// Several logical indexes may share one real index, told by realIndexNumber. The first one met is
// copied and the later ones are merged into it, so that each tree is listed once, under the
// strictest rules of those that share it.
std::vector<IndexDef> realIndexes(const TableDef& table)
{
    std::vector<IndexDef> out;
    for (const IndexDef& logical : table.indexes) {
        auto same = std::find_if(out.begin(), out.end(), [&](const IndexDef& r) {
            return r.realIndexNumber == logical.realIndexNumber;
        });
        if (same == out.end()) {
            out.push_back(logical);
            // A primary index counts as unique from here on, so code given these definitions can
            // test `unique` alone, as checkIndexConstraints() does before its search for
            // duplicates.
            out.back().unique = logical.unique || logical.primary;
            continue;
        }
        same->primary = same->primary || logical.primary;
        same->unique = same->unique || logical.unique || logical.primary;
        same->required = same->required || logical.required;
        same->ignoreNulls = same->ignoreNulls || logical.ignoreNulls;
        // The name of an index that is no foreign key wins over that of one that is. The flag is
        // cleared with it, so a third logical index does not rename the result again.
        if (same->foreignKey && !logical.foreignKey) {
            same->name = logical.name;
            same->foreignKey = false;
        }
    }
    return out;
}

// A row is left out only when the index ignores nulls and all its columns are null. With two
// columns and one of them null, the row still has its entry.
bool indexHoldsRow(const TableDef& table, const IndexDef& index, const Row& row)
{
    return !(index.ignoreNulls && allIndexColumnsNull(table, index, row));
}

// Throws if the row may not go into the index, and changes nothing: the tree built here is only
// searched, not flushed. `self` is the row's own place when it is already stored, so that its
// present entry is no duplicate of itself; with null, any row found under the key is a conflict.
void checkIndexConstraints(IndexPageStore& store, const std::string& file, const TableDef& table,
                           const IndexDef& index, const Row& row, const RowId* self)
{
    const std::string why = whyNotEncodable(table, index);
    if (!why.empty())
        throw UnsupportedError("table \"" + table.name + "\" cannot be changed: " + why);
    if (index.primary || index.required) {
        for (const IndexColumn& ic : index.columns) {
            const size_t pos = indexColumnPosition(table, ic);
            const ColumnDef& col = table.columns[pos];
            // A row shorter than the table's column list counts as having no value in the missing
            // columns. Boolean columns are exempt from the requirement.
            if (col.type != ColumnType::Boolean && (pos >= row.size() || isNull(row[pos])))
                throw ConstraintError("table \"" + table.name + "\": index \"" + index.name
                                      + "\" requires a value in column \"" + col.name + "\"");
        }
    }
    // Rows whose index columns are all null do not conflict with one another, so a unique index
    // may hold many of them.
    if (!index.unique || allIndexColumnsNull(table, index, row))
        return;
    IndexTree tree(store, index.firstPage, table.definitionPage, file);
    for (const RowId& other : tree.rowsWithKey(indexKey(table, index, row)))
        if (!self || !(other == *self))
            throw ConstraintError("table \"" + table.name + "\": the value would duplicate a key of unique index \""
                                  + index.name + "\"");
}

// Reads no page yet. The root's number stays the same for the life of the tree: splitUpward() and
// removeEmpty() change what the root page holds, not where it is.
IndexTree::IndexTree(IndexPageStore& store, uint32_t rootPage, uint32_t tablePage, std::string file)
    : m_store(store), m_root(rootPage), m_tablePage(tablePage), m_file(std::move(file))
{
}

// Returns the page from m_nodes, loading and checking it on first use. Callers keep the reference
// while other pages are loaded or added (splitUpward() does so in makeNode), so m_nodes must be a
// container whose elements stay put on insertion. Erasing the page ends the reference.
IndexTree::Node& IndexTree::node(uint32_t pageNumber)
{
    auto it = m_nodes.find(pageNumber);
    if (it != m_nodes.end())
        return it->second;
    // A released page has left m_nodes but is given back to the store only in flush(). Without
    // this test, a stray link to it would load its old contents again.
    if (std::find(m_released.begin(), m_released.end(), pageNumber) != m_released.end())
        throw CorruptError(m_file + ": index page " + std::to_string(pageNumber) + " is linked after its release");
    // Loading a page loads its tail page too (to learn the last entry under
    // it); a loop or an endless chain of tails is damage, not recursion.
    if (std::find(m_loading.begin(), m_loading.end(), pageNumber) != m_loading.end()
        || m_loading.size() > static_cast<size_t>(kMaxDepth))
        throw CorruptError(m_file + ": index page " + std::to_string(pageNumber) + " is its own tail or too deep");
    // Built aside and put into m_nodes only when complete, so a page being loaded is not found
    // there; that is why loops among tails have to be caught through m_loading.
    Node n;
    n.page = parseIndexPage(m_store.page(pageNumber), m_store.pageSize(), pageNumber, m_file);
    // A table page of 0 turns the ownership check off.
    if (m_tablePage != 0 && n.page.tablePage != m_tablePage)
        throw CorruptError(m_file + ": index page " + std::to_string(pageNumber) + " belongs to table page "
                           + std::to_string(n.page.tablePage) + ", expected " + std::to_string(m_tablePage));
    // The keys are moved out, not copied, so the entry list is emptied. Until encode() rebuilds
    // it, `children` is the only valid list of an intermediate page.
    if (!n.page.leaf) {
        for (IndexEntry& e : n.page.entries)
            n.children.push_back(Child{e.child, std::move(e.key), e.row});
        n.page.entries.clear();
    }
    if (!n.page.leaf && n.page.tail != 0) {
        m_loading.push_back(pageNumber);
        Child tail;
        tail.page = n.page.tail;
        // The tail may be an intermediate page with a tail of its own. The inner node() call
        // resolves that one first, so the key found here is the last of the whole subtree, at
        // whatever depth it lies.
        const bool found = nodeMax(node(tail.page), tail.key, tail.row);
        m_loading.pop_back();
        if (!found)
            throw CorruptError(m_file + ": index page " + std::to_string(pageNumber) + " has an empty tail page "
                               + std::to_string(tail.page));
        n.children.push_back(std::move(tail));
    }
    return m_nodes.emplace(pageNumber, std::move(n)).first->second;
}

// Finds the last entry under a page without going down the tree: an intermediate page answers from
// its last child's recorded key. This holds only while refreshMaxUpward() is run after changes to
// a last entry. On an empty page it returns false and leaves key and row untouched.
bool IndexTree::nodeMax(const Node& n, IndexKey& key, RowId& row) const
{
    if (n.page.leaf) {
        if (n.page.entries.empty())
            return false;
        key = n.page.entries.back().key;
        row = n.page.entries.back().row;
        return true;
    }
    if (n.children.empty())
        return false;
    key = n.children.back().key;
    row = n.children.back().row;
    return true;
}

// Goes from the root to the one leaf where (key, row) is or would belong, and returns the steps
// taken. Each step records which child was followed; the leaf's own step has 0 there, which means
// nothing.
std::vector<IndexTree::Step> IndexTree::descend(const IndexKey& key, RowId row, uint32_t& leaf)
{
    std::vector<Step> path;
    uint32_t p = m_root;
    for (;;) {
        // Child links that form a loop end here, as node() hands out a page already loaded without
        // complaint.
        if (path.size() > static_cast<size_t>(kMaxDepth))
            throw CorruptError(m_file + ": index with root page " + std::to_string(m_root) + " is too deep");
        Node& n = node(p);
        if (n.page.leaf) {
            path.push_back({p, 0});
            leaf = p;
            return path;
        }
        if (n.children.empty())
            throw CorruptError(m_file + ": intermediate index page " + std::to_string(p) + " has no children");
        size_t i = 0;
        // Takes the first child whose last entry is not less than (key, row). With last keys 10,
        // 20 and 30, key 15 goes to the second child. The last child is taken without a
        // comparison, so key 99 goes to the third, which then gets a new last entry.
        while (i + 1 < n.children.size() && entryLess(n.children[i].key, n.children[i].row, key, row))
            ++i;
        path.push_back({p, i});
        p = n.children[i].page;
    }
}

// Carries a changed last entry from path[changedLevel] into the parents' records, one level at a
// time. It stops where the record already agrees, or where the child is not its parent's last,
// since the parent's own last entry is then unaffected. With changedLevel 0 there is no parent and
// nothing happens.
void IndexTree::refreshMaxUpward(const std::vector<Step>& path, size_t changedLevel)
{
    for (size_t j = changedLevel; j-- > 0;) {
        IndexKey key;
        RowId row;
        // An empty page has no last entry to pass on.
        if (!nodeMax(node(path[j + 1].page), key, row))
            return;
        Node& parent = node(path[j].page);
        Child& c = parent.children[path[j].child];
        if (c.key == key && c.row == row)
            return;
        c.key = std::move(key);
        c.row = row;
        // The tail child has no entry on the page: its new last entry leaves
        // the page's bytes as they are, but not the parent's own last entry.
        const bool last = path[j].child + 1 == parent.children.size();
        const bool tail = last && parent.children.size() >= 2;
        if (!tail)
            parent.dirty = true;
        if (!last)
            return;
    }
}

// Turns the list of children back into the page's form: all but the last become entries and the
// last becomes the tail. Three children give two entries and a tail; a single child is written as
// an entry, with no tail.
IndexPage IndexTree::encode(const Node& n) const
{
    IndexPage p = n.page;
    p.tail = 0;
    if (n.page.leaf)
        return p;
    p.entries.clear();
    const size_t withEntry = n.children.size() >= 2 ? n.children.size() - 1 : n.children.size();
    for (size_t i = 0; i < withEntry; ++i)
        p.entries.push_back(IndexEntry{n.children[i].key, n.children[i].row, n.children[i].page});
    if (n.children.size() >= 2)
        p.tail = n.children.back().page;
    return p;
}

size_t IndexTree::packedSize(const Node& n) const
{
    // As encode() would lay the page out, without building it.
    auto packed = [](auto begin, auto end, size_t trailer) {
        if (begin == end)
            return size_t(0);
        size_t prefix = 0;
        // The entries are in order, so what the first and last keys share is shared by all between
        // them. The prefix is counted once, then left out of each key: keys of 10 and 12 bytes
        // sharing 6 take 6 + 4 + 6 = 16 bytes plus two trailers, not 22.
        if (end - begin >= 2) {
            const IndexKey& a = begin->key;
            const IndexKey& b = (end - 1)->key;
            const size_t limit = std::min(a.size(), b.size());
            while (prefix < limit && a[prefix] == b[prefix])
                ++prefix;
        }
        size_t total = prefix;
        for (auto it = begin; it != end; ++it)
            total += it->key.size() + trailer - prefix;
        return total;
    };
    if (n.page.leaf)
        return packed(n.page.entries.begin(), n.page.entries.end(), indexformat::kRowSize);
    // The tail child takes no entry, so its key must not count; this has to agree with encode().
    const size_t withEntry = n.children.size() >= 2 ? n.children.size() - 1 : n.children.size();
    return packed(n.children.begin(), n.children.begin() + static_cast<ptrdiff_t>(withEntry),
                  indexformat::kRowSize + indexformat::kChildSize);
}

// Splits the page at the end of the path if it is too full, then its parent if the new children
// overfill that, and so on up. The path is taken by value because its child positions are adjusted
// on the way.
void IndexTree::splitUpward(std::vector<Step> path, uint32_t pageNumber)
{
    const size_t capacity = entriesCapacity(m_store.pageSize());
    size_t level = path.size() - 1;
    (void)pageNumber;
    for (;;) {
        const uint32_t p = path[level].page;
        Node& n = node(p);
        // A level that fits ends the work, since its parent was given no new child.
        if (packedSize(n) <= capacity)
            return;
        const bool leaf = n.page.leaf;
        // Sizes of the items (entries or children) to share out.
        std::vector<size_t> sizes;
        size_t total = 0;
        if (leaf)
            for (const IndexEntry& e : n.page.entries)
                sizes.push_back(rawEntrySize(e.key, true));
        else
            for (const Child& c : n.children)
                sizes.push_back(rawEntrySize(c.key, false));
        for (size_t s : sizes)
            total += s;
        // Sizes are raw, so a group within the capacity also fits once packed. With capacity 100
        // and 13 items of 10 bytes, the total is 130, two groups are wanted and the target is 65:
        // the first closes at 70 with 7 items, the second takes 6.
        const size_t groupsWanted = std::max<size_t>(2, (total + capacity - 1) / capacity);
        const size_t target = total / groupsWanted;
        std::vector<size_t> groupEnds;  // exclusive item ends
        size_t groupSize = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            // The test for a non-empty group keeps an empty one from being cut off before the
            // first item.
            if (groupSize > 0 && (groupSize + sizes[i] > capacity || groupSize >= target)) {
                groupEnds.push_back(i);
                groupSize = 0;
            }
            groupSize += sizes[i];
        }
        groupEnds.push_back(sizes.size());

        // Copies the items rather than moving them, as the page being split is still read for the
        // later groups and keeps its own until they are erased or cleared.
        auto makeNode = [&](size_t from, size_t to) {
            Node part;
            part.page.leaf = leaf;
            part.page.tablePage = n.page.tablePage;
            part.dirty = true;
            if (leaf)
                part.page.entries.assign(n.page.entries.begin() + static_cast<ptrdiff_t>(from),
                                         n.page.entries.begin() + static_cast<ptrdiff_t>(to));
            else
                part.children.assign(n.children.begin() + static_cast<ptrdiff_t>(from),
                                     n.children.begin() + static_cast<ptrdiff_t>(to));
            return part;
        };

        // The root must keep its page number, so unlike other pages it keeps none of its items.
        // The tree grows by one level here, and only here.
        if (p == m_root) {
            // Every group moves to a new page; the root becomes their parent.
            std::vector<uint32_t> pages;
            size_t from = 0;
            for (size_t end : groupEnds) {
                Node part = makeNode(from, end);
                const uint32_t number = m_store.allocatePage();
                part.page.number = number;
                pages.push_back(number);
                m_nodes[number] = std::move(part);
                from = end;
            }
            Node& root = node(p);
            root.children.clear();
            for (size_t i = 0; i < pages.size(); ++i) {
                Node& part = m_nodes.at(pages[i]);
                part.page.prev = i == 0 ? 0 : pages[i - 1];
                part.page.next = i + 1 == pages.size() ? 0 : pages[i + 1];
                Child c;
                c.page = pages[i];
                nodeMax(part, c.key, c.row);
                root.children.push_back(std::move(c));
            }
            root.page.leaf = false;
            root.page.entries.clear();
            root.page.prev = root.page.next = 0;
            root.dirty = true;
            // The level stays at 0, so the next round measures the root with its new children.
            continue;  // the root itself may now hold too many children
        }

        // The last group stays on this page; the others go to new pages before it.
        std::vector<uint32_t> pages;
        size_t from = 0;
        for (size_t g = 0; g + 1 < groupEnds.size(); ++g) {
            Node part = makeNode(from, groupEnds[g]);
            const uint32_t number = m_store.allocatePage();
            part.page.number = number;
            pages.push_back(number);
            m_nodes[number] = std::move(part);
            from = groupEnds[g];
        }
        // `from` is now the start of the last group; what lies before it has been copied to the
        // new pages. Since the page keeps its last entry, the parent's record for it and the right
        // neighbour's link to it stay valid.
        Node& kept = node(p);
        if (leaf)
            kept.page.entries.erase(kept.page.entries.begin(), kept.page.entries.begin() + static_cast<ptrdiff_t>(from));
        else
            kept.children.erase(kept.children.begin(), kept.children.begin() + static_cast<ptrdiff_t>(from));
        // Read before the page's own link is changed. If page 9 follows page 7 and splits off 20
        // and 21, the chain becomes 7, 20, 21, 9.
        const uint32_t before = kept.page.prev;
        for (size_t i = 0; i < pages.size(); ++i) {
            Node& part = m_nodes.at(pages[i]);
            part.page.prev = i == 0 ? before : pages[i - 1];
            part.page.next = i + 1 == pages.size() ? p : pages[i + 1];
        }
        if (before != 0) {
            Node& left = node(before);
            left.page.next = pages.front();
            left.dirty = true;
        }
        Node& keptAgain = node(p);
        keptAgain.page.prev = pages.back();
        keptAgain.dirty = true;

        Node& parent = node(path[level - 1].page);
        std::vector<Child> added;
        for (uint32_t number : pages) {
            Child c;
            c.page = number;
            nodeMax(m_nodes.at(number), c.key, c.row);
            added.push_back(std::move(c));
        }
        // The new pages hold the smaller keys, so they go in before this page's child. The step is
        // then moved along to keep naming the same page: with the child at 3 and two added, it
        // becomes 5.
        const size_t at = path[level - 1].child;
        parent.children.insert(parent.children.begin() + static_cast<ptrdiff_t>(at), added.begin(), added.end());
        parent.dirty = true;
        path[level - 1].child = at + added.size();
        --level;
    }
}

// Takes an emptied page out of the chain and out of its parent, and goes on upward as long as that
// leaves the parent empty too. The root is not released.
void IndexTree::removeEmpty(std::vector<Step> path, uint32_t pageNumber)
{
    (void)pageNumber;
    size_t level = path.size() - 1;
    while (level > 0) {
        const uint32_t p = path[level].page;
        Node& n = node(p);
        const bool empty = n.page.leaf ? n.page.entries.empty() : n.children.empty();
        if (!empty)
            return;
        // Both links are copied first, because erasing the node below ends the reference `n`.
        const uint32_t prev = n.page.prev;
        const uint32_t next = n.page.next;
        if (prev != 0) {
            Node& left = node(prev);
            left.page.next = next;
            left.dirty = true;
        }
        if (next != 0) {
            Node& right = node(next);
            right.page.prev = prev;
            right.dirty = true;
        }
        m_nodes.erase(p);
        m_released.push_back(p);
        Node& parent = node(path[level - 1].page);
        const size_t at = path[level - 1].child;
        parent.children.erase(parent.children.begin() + static_cast<ptrdiff_t>(at));
        parent.dirty = true;
        if (!parent.children.empty()) {
            // `at` equals the new size only if the last child was removed. The parent's last entry
            // is then a smaller one, which the levels above must learn.
            if (at == parent.children.size())
                refreshMaxUpward(path, level - 1);
            return;
        }
        --level;
    }
    // Reached when each level below the root was emptied. The root starts again as an empty leaf,
    // the form in which insert() can use it, as descend() refuses an intermediate page without
    // children.
    Node& root = node(m_root);
    if (!root.page.leaf && root.children.empty()) {
        root.page.leaf = true;
        root.page.entries.clear();
        root.page.prev = root.page.next = 0;
        root.dirty = true;
    }
}

bool IndexTree::hasKey(const IndexKey& key)
{
    return !rowsWithKey(key).empty();
}

// Gives the rows in row order, or an empty list if the key is absent. Row 0:0 sorts before any
// other row of the same key, so the descent lands on the first leaf that can hold the key; equal
// keys may run on over further leaves, which are followed through `next`.
std::vector<RowId> IndexTree::rowsWithKey(const IndexKey& key)
{
    std::vector<RowId> rows;
    uint32_t leaf = 0;
    descend(key, RowId{0, 0}, leaf);
    std::set<uint32_t> seen;
    for (uint32_t p = leaf; p != 0;) {
        // A loop in the leaf chain would otherwise keep the walk going for good.
        if (!seen.insert(p).second)
            throw CorruptError(m_file + ": index page " + std::to_string(p) + " reached twice along the leaf chain");
        const Node& n = node(p);
        for (const IndexEntry& e : n.page.entries) {
            if (e.key < key)
                continue;
            if (e.key != key)
                return rows;
            rows.push_back(e.row);
        }
        p = n.page.next;
    }
    return rows;
}

// Adds one entry, having checked the row and key before any page is touched. Equal keys with
// different rows are accepted; uniqueness is for checkIndexConstraints() to enforce beforehand.
void IndexTree::insert(const IndexKey& key, RowId row)
{
    if (row.page > indexformat::kMaxRowPage || row.slot > 0xFF)
        throw UsageError("index entry for " + rowText(row) + ": row outside what an index can address");
    // Measured with a child number although the entry goes into a leaf: the key may become a
    // leaf's last one and then be copied into an intermediate page, where it has to fit as well.
    if (rawEntrySize(key, false) > entriesCapacity(m_store.pageSize()))
        throw UnsupportedError(m_file + ": an index key of " + std::to_string(key.size())
                               + " bytes is too long for an index page");
    uint32_t leafPage = 0;
    std::vector<Step> path = descend(key, row, leafPage);
    Node& leaf = node(leafPage);
    auto& entries = leaf.page.entries;
    // The comparison uses the captured key and row together, so entries with equal keys are kept
    // in row order.
    auto pos = std::lower_bound(entries.begin(), entries.end(), key, [&](const IndexEntry& e, const IndexKey&) {
        return entryLess(e.key, e.row, key, row);
    });
    if (pos != entries.end() && pos->key == key && pos->row == row)
        throw UsageError(m_file + ": the index already holds an entry for " + rowText(row));
    entries.insert(pos, IndexEntry{key, row, 0});
    leaf.dirty = true;
    // Must come before the split, which leaves the parent's record for the page it keeps as it
    // finds it.
    refreshMaxUpward(path, path.size() - 1);
    splitUpward(path, leafPage);
}

// Removes exactly one entry; finding none is reported as damage. Pages that are merely less full
// are not merged with their neighbours: a page goes only when its last entry does.
void IndexTree::remove(const IndexKey& key, RowId row)
{
    uint32_t leafPage = 0;
    std::vector<Step> path = descend(key, row, leafPage);
    Node& leaf = node(leafPage);
    auto& entries = leaf.page.entries;
    auto pos = std::find_if(entries.begin(), entries.end(),
                            [&](const IndexEntry& e) { return e.key == key && e.row == row; });
    if (pos == entries.end())
        throw CorruptError(m_file + ": the index with root page " + std::to_string(m_root) + " has no entry for "
                           + rowText(row));
    entries.erase(pos);
    leaf.dirty = true;
    // A root that is itself the leaf may stay empty, so it is not taken out; the refresh then has
    // no parent to update.
    if (entries.empty() && path.size() > 1)
        removeEmpty(path, leafPage);
    else
        refreshMaxUpward(path, path.size() - 1);
}

// Looking at one leaf is enough: descend() picks the first whose last entry is not less than the
// pair, and those before it end too early to hold it.
bool IndexTree::contains(const IndexKey& key, RowId row)
{
    uint32_t leafPage = 0;
    descend(key, row, leafPage);
    for (const IndexEntry& e : node(leafPage).page.entries)
        if (e.key == key && e.row == row)
            return true;
    return false;
}

// For a row whose entry may be under one of several keys. They are tried in the order given and
// only the first one held is removed. Each is looked up first because remove() throws on a miss.
// An empty list ends in the error too.
void IndexTree::removeAny(const std::vector<IndexKey>& keys, RowId row)
{
    for (const IndexKey& key : keys) {
        if (contains(key, row)) {
            remove(key, row);
            return;
        }
    }
    throw CorruptError(m_file + ": the index with root page " + std::to_string(m_root) + " has no entry for "
                       + rowText(row));
}

// Writes the changed pages, and only then gives the released ones back, when the pages that linked
// to them have been written without those links. The nodes stay loaded and lose their dirty mark,
// so a second flush() without changes writes nothing.
void IndexTree::flush()
{
    for (auto& [number, n] : m_nodes) {
        if (!n.dirty)
            continue;
        n.page.number = number;
        if (n.page.leaf) {
            n.page.tail = 0;
            m_store.writePage(number, buildIndexPage(n.page, m_store.pageSize()));
        } else {
            m_store.writePage(number, buildIndexPage(encode(n), m_store.pageSize()));
        }
        n.dirty = false;
    }
    for (uint32_t number : m_released)
        m_store.releasePage(number);
    m_released.clear();
}

} // namespace jet
