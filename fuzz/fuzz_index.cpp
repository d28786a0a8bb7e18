// libFuzzer target on the index code: the input bytes are index pages (4 KiB
// each, the first is the root). Reads the whole tree (index_inspect.h), then
// inserts and removes entries through the index writer on an in-memory page
// store. Any jet::Error is a fine outcome; a crash, a sanitizer report, a
// hang or unbounded memory is a bug.
#include "jet/errors.h"
#include "jet/table/index_inspect.h"
#include "jet/table/index_writer.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kMaxPages = 64;

class FuzzStore : public jet::IndexPageStore {
public:
    FuzzStore(const uint8_t* data, size_t size)
    {
        const size_t pages = std::min(kMaxPages, std::max<size_t>(1, (size + kPage - 1) / kPage));
        for (size_t p = 0; p < pages; ++p) {
            std::vector<uint8_t> image(kPage, 0);
            const size_t from = p * kPage;
            if (from < size)
                std::memcpy(image.data(), data + from, std::min(kPage, size - from));
            m_pages[static_cast<uint32_t>(p + 1)] = std::move(image);
        }
        m_next = static_cast<uint32_t>(pages + 1);
    }
    size_t pageSize() const override { return kPage; }
    const uint8_t* page(uint32_t n) override
    {
        auto it = m_pages.find(n);
        if (it == m_pages.end())
            throw jet::CorruptError("no page " + std::to_string(n));
        return it->second.data();
    }
    void writePage(uint32_t n, const std::vector<uint8_t>& image) override { m_pages[n] = image; }
    uint32_t allocatePage() override
    {
        if (m_pages.size() > 4 * kMaxPages)
            throw jet::IoError("fuzz store full");
        m_pages[m_next] = std::vector<uint8_t>(kPage, 0);
        return m_next++;
    }
    void releasePage(uint32_t n) override { m_pages.erase(n); }
    jet::IndexPageSource source()
    {
        return [this](uint32_t n) { return std::make_shared<const std::vector<uint8_t>>(page(n), page(n) + kPage); };
    }

private:
    std::map<uint32_t, std::vector<uint8_t>> m_pages;
    uint32_t m_next = 1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStore store(data, size);
    const uint32_t table = size >= 8 ? uint32_t(data[4]) | uint32_t(data[5]) << 8 : 0;
    try {
        (void)jet::inspectIndexTree(store.source(), 1, 0, "fuzz");
    } catch (const jet::Error&) {
    }
    try {
        jet::IndexTree tree(store, 1, table, "fuzz");
        const size_t tailAt = size > 64 ? size - 64 : 0;
        for (size_t i = 0; i + 8 <= size - tailAt && i < 64; i += 8) {
            const uint8_t* p = data + tailAt + i;
            const jet::IndexKey key(p, p + 1 + p[0] % 6);
            const jet::RowId row{uint32_t(p[6]) + 1, p[7]};
            if (p[0] & 0x80)
                tree.remove(key, row);
            else
                tree.insert(key, row);
        }
        tree.flush();
        (void)jet::inspectIndexTree(store.source(), 1, 0, "fuzz");
    } catch (const jet::Error&) {
    }
    return 0;
}
