/*
 * Builds a byte stream in which each element is an 8-byte header followed by its data, and every
 * header holds the data size as a uint32, then the type and the element number as uint16 values.
 * Scalars and text are appended directly, while open() and close() bracket a nested element whose
 * size is patched in afterwards. A stack of open header offsets lets elements nest, and str()
 * refuses to hand out the bytes while any element is still open.
 */
#include "streamBuilder.h"

#include <cstring>
#include <stdexcept>

namespace mtrktest {

namespace {

// The value's own bytes in host byte order; the view is only valid while `value` lives, which is
// enough because each caller appends it at once.
template <typename T>
std::string_view bytesOf(const T& value) {
    return {reinterpret_cast<const char*>(&value), sizeof value};
}

}  // namespace

StreamBuilder& StreamBuilder::open(uint16_t element, uint16_t type) {
    // Remembers where this header starts so that close() can patch the size that is written as 0
    // here.
    open_.push_back(bytes_.size());
    return raw(type, element, 0);
}

StreamBuilder& StreamBuilder::close() {
    if (open_.empty())
        throw std::logic_error("close() without open()");
    // The size counts only what follows the header; for example, open(40) at offset 0 followed by
    // a u32 element ends at 20 bytes, so the stored size is 20 - 0 - 8 = 12.
    const auto size = static_cast<uint32_t>(bytes_.size() - open_.back() - 8);
    std::memcpy(bytes_.data() + open_.back(), &size, 4);
    open_.pop_back();
    return *this;
}

StreamBuilder& StreamBuilder::u32(uint16_t element, uint32_t value) {
    return raw(3, element, 4, bytesOf(value));
}

StreamBuilder& StreamBuilder::u64(uint16_t element, int64_t value) {
    return raw(4, element, 8, bytesOf(value));
}

StreamBuilder& StreamBuilder::text(uint16_t element, std::string_view value) {
    return raw(2, element, static_cast<uint32_t>(value.size()), value);
}

StreamBuilder& StreamBuilder::raw(uint16_t type, uint16_t element, uint32_t size,
                                  std::string_view data) {
    // The data is appended as given and never checked against `size`.
    bytes_.append(bytesOf(size)).append(bytesOf(type)).append(bytesOf(element)).append(data);
    return *this;
}

StreamBuilder& StreamBuilder::pool(uint32_t id, std::optional<int64_t> current,
                                   std::optional<int64_t> maximum, std::optional<int64_t> highWater,
                                   std::optional<std::string> bufferPool) {
    // The identifier always comes first, and each size that is present follows it in a fixed
    // order.
    open(40).u32(686, id);
    if (current)
        u64(687, *current);
    if (maximum)
        u64(688, *maximum);
    if (highWater)
        u64(689, *highWater);
    if (bufferPool)
        text(874, *bufferPool);
    return close();
}

std::string StreamBuilder::str() const {
    if (!open_.empty())
        throw std::logic_error("unclosed element");
    return bytes_;
}

std::string wrapElement(uint16_t element, const std::string& body) {
    // The body is copied in as it stands under a type 1 header, so its own elements are not
    // reparsed.
    return StreamBuilder().raw(1, element, static_cast<uint32_t>(body.size()), body).str();
}

std::string wrapStream(const std::string& body) {
    return wrapElement(1, body);
}

}  // namespace mtrktest
