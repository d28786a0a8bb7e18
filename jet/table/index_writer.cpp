// Index maintenance: the tree shape it keeps is described in index_writer.h.
//
// During an operation the touched pages live in m_nodes, parsed into their
// compact form (shared with the store's cache until changed). An
// intermediate page is held in one of two forms:
//  - as read (tail open): an entry per child but the tail, which the page
//    names; the last entry under the tail is not known, and is not needed to
//    find a child or to insert an entry below the tail;
//  - complete: one entry per child, the tail included as its last entry with
//    the last entry under it looked up (tail 0), which makes "one entry per
//    child but the tail" a matter of writing only.
// A page is made complete (its tail chain loaded) only where a change needs
// the tail's entry: when the page itself is split, or loses a child other
// than its tail. New children before a child, a changed entry for a child,
// the loss of the tail work on either form. flush() writes what changed, in
// either form.
#include "jet/table/index_writer.h"

#include "jet/errors.h"
#include "jet/format/index_page.h"

#include <algorithm>
#include <set>

namespace jet {
namespace {

constexpr int kMaxDepth = 32;
// Pages a tree finds by looking along its list; past them, through a map.
constexpr size_t kNodesLookedAlong = 16;

// An intermediate page as read, whose tail has no entry yet (index_writer.h).
bool tailOpen(const CompactIndexPage& page)
{
    return !page.leaf && page.tail != 0;
}

// Children of an intermediate page (entries of a leaf), in either form.
size_t childCount(const CompactIndexPage& page)
{
    return page.entries.size() + (tailOpen(page) ? 1 : 0);
}

uint32_t childAt(const CompactIndexPage& page, size_t i)
{
    return i < page.entries.size() ? page.entries[i].child : page.tail;
}

// Entries of an intermediate page that are written as entries: all but the
// tail, which is the last child when there are two or more (and has no
// entry in a page whose tail is open).
size_t writtenEntries(const CompactIndexPage& page)
{
    if (page.leaf || tailOpen(page) || page.entries.size() < 2)
        return page.entries.size();
    return page.entries.size() - 1;
}

std::string rowText(RowId row)
{
    return "row " + std::to_string(row.page) + ":" + std::to_string(row.slot);
}

} // namespace

std::vector<IndexDef> realIndexes(const TableDef& table)
{
    std::vector<IndexDef> out;
    for (const IndexDef& logical : table.indexes) {
        auto same = std::find_if(out.begin(), out.end(), [&](const IndexDef& r) {
            return r.realIndexNumber == logical.realIndexNumber;
        });
        if (same == out.end()) {
            out.push_back(logical);
            out.back().unique = logical.unique || logical.primary;
            continue;
        }
        same->primary = same->primary || logical.primary;
        same->unique = same->unique || logical.unique || logical.primary;
        same->required = same->required || logical.required;
        same->ignoreNulls = same->ignoreNulls || logical.ignoreNulls;
        if (same->foreignKey && !logical.foreignKey) {
            same->name = logical.name;
            same->foreignKey = false;
        }
    }
    return out;
}

bool indexHoldsRow(const TableDef& table, const IndexDef& index, const Row& row)
{
    return !(index.ignoreNulls && allIndexColumnsNull(table, index, row));
}

void checkIndexConstraints(IndexPageStore& store, const std::string& file, const TableDef& table,
                           const IndexDef& index, const Row& row, const RowId* self)
{
    IndexTree tree(store, index.firstPage, table.definitionPage, file);
    checkIndexConstraints(tree, table, index, row, self);
}

void checkIndexConstraints(IndexTree& tree, const TableDef& table, const IndexDef& index, const Row& row,
                           const RowId* self)
{
    checkIndexConstraints(tree, table, index, indexKeyPlan(table, index), row, self);
}

bool indexHoldsRow(const TableDef& table, const IndexDef& index, const IndexKeyPlan& plan, const Row& row)
{
    // (An index that cannot be encoded has no positions to look at.)
    if (!plan.whyNot.empty())
        return indexHoldsRow(table, index, row);
    return !(index.ignoreNulls && allIndexColumnsNull(table, plan, row));
}

void checkIndexConstraints(IndexTree& tree, const TableDef& table, const IndexDef& index, const IndexKeyPlan& plan,
                           const Row& row, const RowId* self)
{
    if (!plan.whyNot.empty())
        throw UnsupportedError("table \"" + table.name + "\" cannot be changed: " + plan.whyNot);
    if (index.primary || index.required) {
        for (const size_t pos : plan.positions) {
            const ColumnDef& col = table.columns[pos];
            if (col.type != ColumnType::Boolean && (pos >= row.size() || isNull(row[pos])))
                throw ConstraintError("table \"" + table.name + "\": index \"" + index.name
                                      + "\" requires a value in column \"" + col.name + "\"");
        }
    }
    if (!index.unique || allIndexColumnsNull(table, plan, row))
        return;
    auto refuseOthers = [&](const IndexKey& key) {
        for (const RowId& other : tree.rowsWithKey(key))
            if (!self || !(other == *self))
                throw ConstraintError("table \"" + table.name + "\": the value would duplicate a key of unique index \""
                                      + index.name + "\"");
    };
    IndexKey& key = tree.keyBuffer();
    indexKeyInto(table, index, plan, row, key);
    refuseOthers(key);
    // A key with a sharp s may be stored in either of its forms (collation.h),
    // as indexKeyVariants() gives them: the other form where it differs.
    if (keyMayHaveVariant(table, plan, row)) {
        IndexKey other;
        indexKeyInto(table, index, plan, row, other, SharpS::OnePosition);
        if (other != key)
            refuseOthers(other);
    }
}

CompactIndexPage& IndexTree::Node::edit()
{
    insertedAt.reset();
    if (own)
        return *own;
    // Room for a few more keys and entries, as the page is changed to take one.
    constexpr size_t kKeyRoom = 512;
    constexpr size_t kEntryRoom = 8;
    if (base && cache) {
        own = cache->takeOver(base->number, base);
        if (own) {
            if (own->keys.capacity() - own->keys.size() < kKeyRoom / 2)
                own->keys.reserve(own->keys.size() + kKeyRoom);
            if (own->entries.capacity() == own->entries.size())
                own->entries.reserve(own->entries.size() + kEntryRoom);
            return *own;
        }
    }
    own = std::make_shared<CompactIndexPage>();
    if (base) {
        copyPageFields(*base, *own);
        own->keys.reserve(base->keys.size() + kKeyRoom);
        own->keys = base->keys;
        own->entries.reserve(base->entries.size() + kEntryRoom);
        own->entries = base->entries;
    }
    return *own;
}

IndexTree::IndexTree(IndexPageStore& store, uint32_t rootPage, uint32_t tablePage, std::string file)
    : m_store(&store), m_pageSize(store.pageSize()), m_root(rootPage), m_tablePage(tablePage), m_file(std::move(file))
{
    // A change touches a few pages of a few levels.
    constexpr size_t kTypicalPages = 8;
    m_nodes.reserve(kTypicalPages);
    m_changePath.reserve(kTypicalPages);
    m_lookupPath.reserve(kTypicalPages);
}

void IndexTree::reset(IndexPageStore& store, uint32_t rootPage, uint32_t tablePage, const std::string& file)
{
    clear();
    setStore(store);
    m_root = rootPage;
    m_tablePage = tablePage;
    m_file = file;
}

void IndexTree::clear()
{
    m_nodes.clear();
    m_nodeIndex.clear();
    m_nodeStore.clear();
    m_released.clear();
    m_changePath.clear();
    m_lookupPath.clear();
    m_keyMissing = false;
    m_missingKey.clear();
    m_missingLeaf = 0;
    m_missingAt = 0;
}

IndexTree::Node* IndexTree::findNode(uint32_t pageNumber)
{
    if (!m_nodeIndex.empty()) {
        const auto it = m_nodeIndex.find(pageNumber);
        return it == m_nodeIndex.end() ? nullptr : it->second;
    }
    for (auto& [number, held] : m_nodes)
        if (number == pageNumber)
            return held;
    return nullptr;
}

IndexTree::Node& IndexTree::addNode(uint32_t pageNumber, Node&& n)
{
    Node& added = m_nodeStore.emplace_back(std::move(n));
    m_nodes.emplace_back(pageNumber, &added);
    if (!m_nodeIndex.empty())
        m_nodeIndex.emplace(pageNumber, &added);
    else if (m_nodes.size() > kNodesLookedAlong)
        m_nodeIndex.insert(m_nodes.begin(), m_nodes.end());
    return added;
}

void IndexTree::dropNode(uint32_t pageNumber)
{
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
        if (it->first == pageNumber) {
            *it->second = Node();
            m_nodes.erase(it);
            m_nodeIndex.erase(pageNumber);
            return;
        }
    }
}

IndexTree::Node& IndexTree::node(uint32_t pageNumber)
{
    if (Node* held = findNode(pageNumber))
        return *held;
    if (std::find(m_released.begin(), m_released.end(), pageNumber) != m_released.end())
        throw CorruptError(m_file + ": index page " + std::to_string(pageNumber) + " is linked after its release");
    Node n;
    if (IndexPageCache* cache = m_store->parsedPages()) {
        // A page the cache holds for the very bytes the file has is not
        // copied to be compared; one it must parse is read as the change sees it.
        n.base = cache->find(pageNumber, m_store->pageToCompare(pageNumber), m_pageSize);
        if (!n.base)
            n.base = cache->parseAnew(pageNumber, m_store->page(pageNumber), m_pageSize, m_file);
        n.cache = cache;
    } else {
        const uint8_t* bytes = m_store->page(pageNumber);
        auto parsed = std::make_shared<CompactIndexPage>(readIndexPage(bytes, m_pageSize, pageNumber, m_file));
        checkEntryOrder(*parsed, m_file);
        n.base = std::move(parsed);
    }
    if (m_tablePage != 0 && n.page().tablePage != m_tablePage)
        throw CorruptError(m_file + ": index page " + std::to_string(pageNumber) + " belongs to table page "
                           + std::to_string(n.page().tablePage) + ", expected " + std::to_string(m_tablePage));
    return addNode(pageNumber, std::move(n));
}

IndexTree::LastEntry IndexTree::lastEntryUnder(uint32_t parent)
{
    // Down the chain of tails; a loop or an endless chain is damage.
    uint32_t above = parent;
    uint32_t p = node(parent).page().tail;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth)
            throw CorruptError(m_file + ": index page " + std::to_string(parent) + " is its own tail or too deep");
        const Node& n = node(p);
        if (tailOpen(n.page())) {
            above = p;
            p = n.page().tail;
            continue;
        }
        if (n.page().entries.empty())
            throw CorruptError(m_file + ": index page " + std::to_string(above) + " has an empty tail page "
                               + std::to_string(p));
        const CompactEntry& last = n.page().entries.back();
        return {n.page().key(last), last.row};
    }
}

IndexTree::Node& IndexTree::complete(uint32_t pageNumber)
{
    Node& n = node(pageNumber);
    if (!tailOpen(n.page()))
        return n;
    // The key lives in a page below this one, which edit() leaves alone.
    const LastEntry last = lastEntryUnder(pageNumber);
    CompactIndexPage& page = n.edit();
    page.entries.push_back(page.make(last.key, last.row, page.tail));
    page.tail = 0;
    return n;
}

void IndexTree::descend(KeyView key, RowId row, uint32_t& leaf, std::vector<Step>& path)
{
    path.clear();
    uint32_t p = m_root;
    uint32_t tailOf = 0; // the page whose open tail p is
    for (;;) {
        if (path.size() > static_cast<size_t>(kMaxDepth))
            throw CorruptError(m_file + ": index with root page " + std::to_string(m_root) + " is too deep");
        const Node& n = node(p);
        const CompactIndexPage& page = n.page();
        const size_t children = childCount(page);
        if (tailOf != 0 && children == 0)
            throw CorruptError(m_file + ": index page " + std::to_string(tailOf) + " has an empty tail page "
                               + std::to_string(p));
        if (page.leaf) {
            path.push_back({p, 0});
            leaf = p;
            return;
        }
        if (children == 0)
            throw CorruptError(m_file + ": intermediate index page " + std::to_string(p) + " has no children");
        // The first child whose last entry is not before the one looked for;
        // the last child (the tail) when there is none.
        const auto end = page.entries.begin() + static_cast<ptrdiff_t>(children - 1);
        auto at = std::lower_bound(page.entries.begin(), end, key, [&](const CompactEntry& c, KeyView) {
            return entryLess(page.key(c), c.row, key, row);
        });
        const size_t i = static_cast<size_t>(at - page.entries.begin());
        path.push_back({p, i});
        tailOf = tailOpen(page) && i == page.entries.size() ? p : 0;
        p = childAt(page, i);
    }
}

bool IndexTree::refreshMaxUpward(const std::vector<Step>& path, size_t changedLevel)
{
    // The last entry under the changed page, carried up as long as it is the
    // last one under each parent too (it stays in the changed page's buffer,
    // which is not edited on the way).
    const Node& changed = complete(path[changedLevel].page);
    if (changed.page().entries.empty())
        return false;
    const CompactEntry& changedLast = changed.page().entries.back();
    const KeyView lastKey = changed.page().key(changedLast);
    const RowId lastRow = changedLast.row;
    bool writtenEntryChanged = false;
    for (size_t j = changedLevel; j-- > 0;) {
        Node& parent = node(path[j].page);
        const size_t at = path[j].child;
        // An open tail holds no entry to bring in step: the parent's last
        // entry changed with it.
        if (tailOpen(parent.page()) && at == parent.page().entries.size())
            continue;
        const CompactEntry& now = parent.page().entries[at];
        if (keysEqual(parent.page().key(now), lastKey) && now.row == lastRow)
            return writtenEntryChanged;
        CompactIndexPage& edited = parent.edit();
        CompactEntry& c = edited.entries[at];
        c = edited.make(lastKey, lastRow, c.child);
        // The tail child of a complete page has no entry on the page: its new
        // last entry leaves the page's bytes as they are, but not the
        // parent's own last entry.
        const bool isLast = at + 1 == childCount(parent.page());
        const bool isTail = isLast && !tailOpen(parent.page()) && parent.page().entries.size() >= 2;
        if (!isTail) {
            parent.dirty = true;
            writtenEntryChanged = true;
        }
        if (!isLast)
            return writtenEntryChanged;
    }
    return writtenEntryChanged;
}

size_t IndexTree::packedSize(const Node& n) const
{
    const auto& entries = n.page().entries;
    const size_t count = writtenEntries(n.page());
    if (count == 0)
        return 0;
    size_t prefix = 0;
    if (count >= 2) {
        const KeyView a = n.page().key(entries[0]);
        const KeyView b = n.page().key(entries[count - 1]);
        const size_t limit = std::min(a.size(), b.size());
        while (prefix < limit && a[prefix] == b[prefix])
            ++prefix;
    }
    size_t total = prefix;
    for (size_t i = 0; i < count; ++i)
        total += indexEntrySize(entries[i].keyLength, n.page().leaf) - prefix;
    return total;
}

void IndexTree::splitUpward(std::vector<Step>& path, size_t fromLevel)
{
    const size_t capacity = entriesCapacity(m_pageSize);
    size_t level = fromLevel;
    for (;;) {
        const uint32_t p = path[level].page;
        if (packedSize(node(p)) <= capacity) {
            // A page that fits can still have a parent that does not: a
            // child's new last entry, longer than the one before, makes
            // the parent's entry for it longer.
            if (level == 0)
                return;
            --level;
            continue;
        }
        // Shared out with every child's entry, the tail's included.
        const Node& n = complete(p);
        const bool leaf = n.page().leaf;
        // Share the entries (children) out into groups that each fit a page.
        size_t total = 0;
        for (const CompactEntry& e : n.page().entries)
            total += indexEntrySize(e.keyLength, leaf);
        const size_t groupsWanted = std::max<size_t>(2, (total + capacity - 1) / capacity);
        const size_t target = total / groupsWanted;
        std::vector<size_t> groupEnds;  // exclusive entry ends
        size_t groupSize = 0;
        for (size_t i = 0; i < n.page().entries.size(); ++i) {
            const size_t size = indexEntrySize(n.page().entries[i].keyLength, leaf);
            if (groupSize > 0 && (groupSize + size > capacity || groupSize >= target)) {
                groupEnds.push_back(i);
                groupSize = 0;
            }
            groupSize += size;
        }
        groupEnds.push_back(n.page().entries.size());

        // New pages for the groups [first, last) of groups; returns their numbers.
        auto moveGroups = [&](size_t firstGroup, size_t lastGroup) {
            std::vector<uint32_t> pages;
            for (size_t g = firstGroup; g < lastGroup; ++g) {
                const size_t from = g == 0 ? 0 : groupEnds[g - 1];
                const Node& source = node(p);
                Node part;
                CompactIndexPage& page = part.edit();
                page.leaf = leaf;
                page.tablePage = source.page().tablePage;
                part.dirty = true;
                for (size_t i = from; i < groupEnds[g]; ++i) {
                    const CompactEntry& e = source.page().entries[i];
                    page.entries.push_back(page.make(source.page().key(e), e.row, e.child));
                }
                const uint32_t number = m_store->allocatePage();
                page.number = number;
                pages.push_back(number);
                addNode(number, std::move(part));
            }
            return pages;
        };
        // The parent's entry for a new page: the last entry on it.
        auto entryFor = [&](CompactIndexPage& parent, uint32_t number) {
            const Node& part = *findNode(number);
            const CompactEntry& last = part.page().entries.back();
            return parent.make(part.page().key(last), last.row, number);
        };

        if (p == m_root) {
            // Every group moves to a new page; the root becomes their parent.
            const std::vector<uint32_t> pages = moveGroups(0, groupEnds.size());
            CompactIndexPage& root = node(p).edit();
            root.entries.clear();
            root.keys.clear();
            for (size_t i = 0; i < pages.size(); ++i) {
                CompactIndexPage& part = findNode(pages[i])->edit();
                part.prev = i == 0 ? 0 : pages[i - 1];
                part.next = i + 1 == pages.size() ? 0 : pages[i + 1];
                root.entries.push_back(entryFor(root, pages[i]));
            }
            root.leaf = false;
            root.prev = root.next = 0;
            node(p).dirty = true;
            continue;  // the root itself may now hold too many children
        }

        // The last group stays on this page; the others go to new pages before it.
        const std::vector<uint32_t> pages = moveGroups(0, groupEnds.size() - 1);
        const size_t moved = groupEnds[groupEnds.size() - 2];
        Node& kept = node(p);
        CompactIndexPage& keptPage = kept.edit();
        keptPage.entries.erase(keptPage.entries.begin(), keptPage.entries.begin() + static_cast<ptrdiff_t>(moved));
        const uint32_t before = keptPage.prev;
        keptPage.prev = pages.back();
        kept.dirty = true;
        for (size_t i = 0; i < pages.size(); ++i) {
            CompactIndexPage& part = findNode(pages[i])->edit();
            part.prev = i == 0 ? before : pages[i - 1];
            part.next = i + 1 == pages.size() ? p : pages[i + 1];
        }
        if (before != 0) {
            Node& left = node(before);
            left.edit().next = pages.front();
            left.dirty = true;
        }
        // The new pages' entries go before this page's, in either form of
        // the parent (an open tail stays its tail).
        Node& parent = node(path[level - 1].page);
        CompactIndexPage& parentPage = parent.edit();
        const size_t at = path[level - 1].child;
        std::vector<CompactEntry> added;
        for (uint32_t number : pages)
            added.push_back(entryFor(parentPage, number));
        parentPage.entries.insert(parentPage.entries.begin() + static_cast<ptrdiff_t>(at), added.begin(), added.end());
        parent.dirty = true;
        path[level - 1].child = at + added.size();
        --level;
    }
}

void IndexTree::removeEmpty(std::vector<Step>& path)
{
    size_t level = path.size() - 1;
    while (level > 0) {
        const uint32_t p = path[level].page;
        if (childCount(node(p).page()) != 0)
            return;
        // The parent's entries are brought in as they are: a page whose open
        // tail goes keeps an entry for each child left; one that loses
        // another child is made complete first.
        const size_t at = path[level - 1].child;
        Node& parent = node(path[level - 1].page);
        const bool tailGoes = tailOpen(parent.page()) && at == parent.page().entries.size();
        if (!tailGoes)
            complete(path[level - 1].page);
        const uint32_t prev = node(p).page().prev;
        const uint32_t next = node(p).page().next;
        if (prev != 0) {
            Node& left = node(prev);
            left.edit().next = next;
            left.dirty = true;
        }
        if (next != 0) {
            Node& right = node(next);
            right.edit().prev = prev;
            right.dirty = true;
        }
        dropNode(p);
        m_released.push_back(p);
        CompactIndexPage& parentPage = parent.edit();
        if (tailGoes)
            parentPage.tail = 0;
        else
            parentPage.entries.erase(parentPage.entries.begin() + static_cast<ptrdiff_t>(at));
        parent.dirty = true;
        if (!parent.page().entries.empty()) {
            if (at == parent.page().entries.size() && refreshMaxUpward(path, level - 1))
                splitUpward(path, level - 1);
            return;
        }
        --level;
    }
    Node& root = node(m_root);
    if (!root.page().leaf && childCount(root.page()) == 0) {
        CompactIndexPage& page = root.edit();
        page.leaf = true;
        page.keys.clear();
        page.prev = page.next = 0;
        root.dirty = true;
    }
}

bool IndexTree::hasKey(const IndexKey& key)
{
    return !rowsWithKey(key).empty();
}

std::vector<RowId> IndexTree::rowsWithKey(const IndexKey& key)
{
    std::vector<RowId> rows;
    uint32_t leaf = 0;
    m_keyMissing = false;
    descend(key, RowId{0, 0}, leaf, m_lookupPath);
    // Where the key would go on the first leaf: kept when no entry has the
    // key, for an insert of it that follows.
    const size_t firstAt = position(node(leaf), key, RowId{0, 0});
    auto noEntry = [&] {
        if (!rows.empty())
            return;
        m_missingKey.assign(key.begin(), key.end());
        m_missingLeaf = leaf;
        m_missingAt = firstAt;
        m_keyMissing = true;
    };
    std::vector<uint32_t> seen; // the leaves after the first, where the key goes on
    for (uint32_t p = leaf, step = 0; p != 0; ++step) {
        if (step > 0) {
            if (p == leaf || std::find(seen.begin(), seen.end(), p) != seen.end())
                throw CorruptError(m_file + ": index page " + std::to_string(p)
                                   + " reached twice along the leaf chain");
            seen.push_back(p);
        }
        const Node& n = node(p);
        // Entries of a leaf are sorted: the first with the key is found by halving.
        for (size_t i = step == 0 ? firstAt : position(n, key, RowId{0, 0}); i < n.page().entries.size(); ++i) {
            const CompactEntry& e = n.page().entries[i];
            if (!keysEqual(n.page().key(e), key)) {
                noEntry();
                return rows;
            }
            rows.push_back(e.row);
        }
        p = n.page().next;
    }
    noEntry();
    return rows;
}

size_t IndexTree::position(const Node& leaf, KeyView key, RowId row) const
{
    const auto& entries = leaf.page().entries;
    auto at = std::lower_bound(entries.begin(), entries.end(), key, [&](const CompactEntry& e, KeyView) {
        return entryLess(leaf.page().key(e), e.row, key, row);
    });
    return static_cast<size_t>(at - entries.begin());
}

bool IndexTree::holds(const Node& leaf, size_t at, KeyView key, RowId row) const
{
    return at < leaf.page().entries.size() && leaf.page().entries[at].row == row
        && keysEqual(leaf.page().key(leaf.page().entries[at]), key);
}

bool IndexTree::insert(const IndexKey& key, RowId row)
{
    if (row.page > format::kIndexMaxRowPage || row.slot > 0xFF)
        throw UsageError("index entry for " + rowText(row) + ": row outside what an index can address");
    if (indexEntrySize(key.size(), false) > entriesCapacity(m_pageSize))
        throw UnsupportedError(m_file + ": an index key of " + std::to_string(key.size())
                               + " bytes is too long for an index page");
    uint32_t leafPage = 0;
    std::vector<Step>& path = m_changePath;
    size_t at = 0;
    if (m_keyMissing && keysEqual(m_missingKey, key)) {
        // No entry has the key: the entry goes where the lookup found it
        // would, before the first entry after the key, whatever its row.
        path = m_lookupPath;
        leafPage = m_missingLeaf;
        at = m_missingAt;
    } else {
        descend(key, row, leafPage, path);
        at = position(node(leafPage), key, row);
    }
    m_keyMissing = false;
    Node& leaf = node(leafPage);
    if (holds(leaf, at, key, row))
        throw UsageError(m_file + ": the index already holds an entry for " + rowText(row));
    // Entries with the key sit right beside the new one: on this leaf, or at
    // the end of the leaf before or the start of the leaf after it.
    const auto& entries = leaf.page().entries;
    const bool besideBefore = at > 0 && keysEqual(leaf.page().key(entries[at - 1]), key);
    const bool besideAfter = at < entries.size() && keysEqual(leaf.page().key(entries[at]), key);
    const bool neighbourLeaf = (at == 0 && leaf.page().prev != 0) || (at == entries.size() && leaf.page().next != 0);
    const bool keyIsNew = !besideBefore && !besideAfter && (!neighbourLeaf || !hasKey(key));
    // (hasKey() may have loaded pages: `leaf` stays valid, the nodes stay put.)
    const bool untouched = !leaf.dirty;
    // A leaf as read packs into no more than where its entries end by the
    // bitmap of the page it was read from (that page stores a prefix every
    // entry has, no longer than the one its first and last entries share).
    // Taking an entry that has that prefix too, it packs into no more than
    // that plus the new entry stored after the prefix. Within the room, it
    // needs no split and its size is not added up.
    bool fits = false;
    if (untouched && leaf.page().leaf && !entries.empty()) {
        const uint8_t* read = m_store->page(leafPage);
        const size_t prefix = storedPrefixLength(read);
        const KeyView first = leaf.page().key(entries.front());
        fits = prefix <= key.size() && prefix <= first.size()
            && std::equal(key.begin(), key.begin() + static_cast<ptrdiff_t>(prefix), first.begin())
            && markedEntriesEnd(read, m_pageSize) + indexEntrySize(key.size(), true) - prefix
                   <= entriesCapacity(m_pageSize);
    }
    CompactIndexPage& page = leaf.edit();
    page.entries.insert(page.entries.begin() + static_cast<ptrdiff_t>(at), page.make(key, row));
    leaf.dirty = true;
    if (untouched && page.leaf)
        leaf.insertedAt = at;
    const bool parentEntryChanged = refreshMaxUpward(path, path.size() - 1);
    if (!fits || parentEntryChanged)
        splitUpward(path, path.size() - 1);
    return keyIsNew;
}

void IndexTree::remove(const IndexKey& key, RowId row)
{
    m_keyMissing = false;
    uint32_t leafPage = 0;
    std::vector<Step>& path = m_changePath;
    descend(key, row, leafPage, path);
    Node& leaf = node(leafPage);
    const size_t at = position(leaf, key, row);
    if (!holds(leaf, at, key, row))
        throw CorruptError(m_file + ": the index with root page " + std::to_string(m_root) + " has no entry for "
                           + rowText(row));
    CompactIndexPage& page = leaf.edit();
    page.entries.erase(page.entries.begin() + static_cast<ptrdiff_t>(at));
    leaf.dirty = true;
    if (leaf.page().entries.empty() && path.size() > 1)
        removeEmpty(path);
    else if (refreshMaxUpward(path, path.size() - 1))
        splitUpward(path, path.size() - 1);
}

bool IndexTree::contains(const IndexKey& key, RowId row)
{
    m_keyMissing = false;
    uint32_t leafPage = 0;
    descend(key, row, leafPage, m_lookupPath);
    const Node& leaf = node(leafPage);
    return holds(leaf, position(leaf, key, row), key, row);
}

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

void IndexTree::flush()
{
    m_keyMissing = false;
    IndexPageCache* cache = m_store->parsedPages();
    for (auto& [number, held] : m_nodes) {
        Node& n = *held;
        if (!n.dirty)
            continue;
        // A leaf with one entry inserted since it was read: the bytes as read
        // (this tree alone writes them, in here) with the entry moved in.
        const std::optional<size_t> insertedAt = n.insertedAt;
        CompactIndexPage& page = n.edit();
        page.number = number;
        // On a complete intermediate page with two or more children the last
        // child is the tail: written as the tail page, not as an entry (the
        // page is held with its tail open from here on). A page whose tail is
        // open is written as it is held; a leaf names no tail.
        const bool tailed = writtenEntries(page) != page.entries.size();
        if (tailed) {
            page.tail = page.entries.back().child;
            page.entries.pop_back();
        } else if (!tailOpen(page)) {
            page.tail = 0;
        }
        std::vector<uint8_t> image;
        bool written = false;
        if (insertedAt && !tailed) {
            const size_t size = m_pageSize;
            if (cache)
                image = cache->spareBuffer();
            if (uint8_t* inPlace = m_store->pageToChange(number)) {
                // Moved in where the change holds the page; the cache keeps a copy.
                written = insertIntoIndexPage(std::span<uint8_t>(inPlace, size), page, *insertedAt);
                if (written)
                    image.assign(inPlace, inPlace + size);
            } else {
                const uint8_t* read = m_store->page(number);
                image.assign(read, read + size);
                if (!insertIntoIndexPage(image, page, *insertedAt))
                    image.clear();
            }
        }
        if (!written) {
            if (image.empty())
                image = buildIndexPage(page, m_pageSize);
            m_store->writePage(number, image);
        }
        n.dirty = false;
        // The page as written is what this tree holds: the cache takes it over.
        if (cache) {
            n.base = cache->remember(number, std::move(image), std::move(n.own), insertedAt.has_value());
            n.own.reset();
        }
    }
    for (uint32_t number : m_released)
        m_store->releasePage(number);
    m_released.clear();
}

} // namespace jet
