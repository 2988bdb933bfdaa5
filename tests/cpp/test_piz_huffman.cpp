// Unit tests of the Huffman stage's two builds of its stream loops (the one
// for the processor's instructions and the baseline target's): on blocks
// that take each decoding path, both give the words that were encoded, and on
// damaged blocks both fail with the same text.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../../piz/piz_huffman.hpp"
#include "check.hpp"

namespace {

using piz::DecodeHuffmanBlock;
using piz::HuffmanLoops;

// Bits written from the top bit of each byte on.
class CBitWriter {
public:
    void Put(std::uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (count_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= std::uint8_t(0x80u >> (count_ % 8));
            ++count_;
        }
    }
    std::uint64_t Count() const { return count_; }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t count_ = 0;
};

struct CCode {
    int length = 0;
    std::uint64_t code = 0;
};

// The canonical code of lengths[s] for the symbols 0 .. n - 1 (0: no code):
// longer codes take the numerically smaller values, codes of one length
// follow symbol order.
std::vector<CCode> CanonicalCodes(const std::vector<int>& lengths) {
    std::uint64_t count[59] = {};
    for (const int l : lengths) ++count[l];
    std::uint64_t start[59] = {};
    std::uint64_t c = 0;
    for (int l = 58; l >= 1; --l) {
        start[l] = c;
        c = (c + count[l]) >> 1;
    }
    std::vector<CCode> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) codes[s] = {lengths[s], start[lengths[s]]++};
    }
    return codes;
}

// A stream item: a symbol, or (run symbol, count) when count >= 0.
struct CItem {
    std::uint32_t symbol;
    int count;
};

struct CCase {
    std::vector<std::uint8_t> block;
    std::uint64_t stream_bits;
    std::vector<std::uint16_t> words;  // what the stream decodes to
};

void PutLE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Block of the symbols 0 .. s_hi (s_hi the run symbol) with one 6-bit length
// field each, and the stream of `items`; `cut` bits less are counted.
CCase MakeCase(const std::vector<int>& lengths, const std::vector<CItem>& items, int cut = 0) {
    const std::uint32_t s_hi = std::uint32_t(lengths.size() - 1);
    const std::vector<CCode> codes = CanonicalCodes(lengths);
    CBitWriter table;
    for (const int l : lengths) table.Put(std::uint64_t(l), 6);
    CBitWriter stream;
    CCase result;
    for (const CItem& item : items) {
        const CCode& code = codes[item.count >= 0 ? s_hi : item.symbol];
        stream.Put(code.code, code.length);
        if (item.count >= 0) {
            stream.Put(std::uint64_t(item.count), 8);
            result.words.insert(result.words.end(), std::size_t(item.count),
                                result.words.back());
        } else {
            result.words.push_back(std::uint16_t(item.symbol));
        }
    }
    result.stream_bits = stream.Count() - std::uint64_t(cut);
    PutLE32(result.block, 0);  // s_lo
    PutLE32(result.block, s_hi);
    PutLE32(result.block, 0);
    PutLE32(result.block, std::uint32_t(result.stream_bits));
    PutLE32(result.block, 0);
    result.block.insert(result.block.end(), table.Bytes().begin(), table.Bytes().end());
    result.block.insert(result.block.end(), stream.Bytes().begin(), stream.Bytes().end());
    return result;
}

// The words, or the failure text, of one build.
std::pair<std::vector<std::uint16_t>, std::string> Decode(const CCase& c, std::size_t n_words,
                                                          HuffmanLoops loops) {
    std::vector<std::uint16_t> words;
    const std::string text = galg_test::ThrownText([&] {
        DecodeHuffmanBlock(c.block.data(), c.block.size(), n_words,
                           [&](std::uint64_t capacity) {
                               words.assign(std::size_t(capacity), 0);
                               return words.data();
                           },
                           loops);
    });
    return {text.empty() ? words : std::vector<std::uint16_t>(), text};
}

// Random items over the symbols with a code (the run symbol as runs, never
// first).
std::vector<CItem> RandomItems(const std::vector<int>& lengths, std::size_t n,
                               std::mt19937& random) {
    const std::uint32_t s_hi = std::uint32_t(lengths.size() - 1);
    std::vector<std::uint32_t> coded;
    for (std::uint32_t s = 0; s < s_hi; ++s) {
        if (lengths[s] != 0) coded.push_back(s);
    }
    std::vector<CItem> items;
    while (items.size() < n) {
        if (!items.empty() && random() % 20 == 0) {
            items.push_back({s_hi, int(random() % 256)});
        } else {
            items.push_back({coded[random() % coded.size()], -1});
        }
    }
    return items;
}

// Tables that take each decoding path; the last symbol is the run symbol.
std::vector<int> ShortCodes() {  // pair rounds
    return {3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
}

std::vector<int> ManyLongCodes() {  // canonical rounds
    std::vector<int> lengths(8196, 16);
    lengths[8192] = 1;
    lengths[8193] = 2;
    lengths[8194] = 4;
    lengths[8195] = 4;
    return lengths;
}

// Single steps: more long lengths than canonical decoding takes. The counts
// keep the canonical codes free of overlaps (every length's codes end on an
// even value).
std::vector<int> ManyLongLengths() {
    std::vector<int> lengths(4095, 16);
    for (int l = 17; l <= 27; ++l) lengths.push_back(l);
    lengths.push_back(27);
    lengths.push_back(1);
    lengths.push_back(2);
    lengths.push_back(3);
    lengths.push_back(4);  // run symbol
    return lengths;
}

std::vector<int> LongChain() {  // codes beyond the second-level tables
    std::vector<int> lengths;
    for (int l = 1; l < 30; ++l) lengths.push_back(l);
    lengths.push_back(30);
    lengths.push_back(30);  // run symbol
    return lengths;
}

void TestBothBuildsDecodeTheStream() {
    std::mt19937 random(21);
    for (const std::vector<int>& lengths :
         {ShortCodes(), ManyLongCodes(), ManyLongLengths(), LongChain()}) {
        for (const std::size_t n : {1u, 5u, 40u, 700u, 3000u}) {
            const CCase c = MakeCase(lengths, RandomItems(lengths, n, random));
            for (const HuffmanLoops loops : {HuffmanLoops::Fastest, HuffmanLoops::Baseline}) {
                const auto got = Decode(c, c.words.size(), loops);
                CHECK(got.second.empty());
                CHECK(got.first == c.words);
            }
        }
    }
}

// Streams cut short, word counts off by one: whatever the outcome, both
// builds agree on it.
void TestBothBuildsFailAlike() {
    std::mt19937 random(22);
    for (const std::vector<int>& lengths :
         {ShortCodes(), ManyLongCodes(), ManyLongLengths(), LongChain()}) {
        const std::vector<CItem> items = RandomItems(lengths, 500, random);
        for (int cut = 0; cut < 24; ++cut) {
            const CCase c = MakeCase(lengths, items, cut);
            for (const std::size_t n : {c.words.size() - 1, c.words.size(), c.words.size() + 1}) {
                const auto fastest = Decode(c, n, HuffmanLoops::Fastest);
                const auto baseline = Decode(c, n, HuffmanLoops::Baseline);
                CHECK(fastest == baseline);
            }
        }
    }
}

}  // namespace

void RunHuffmanTests() {
    TestBothBuildsDecodeTheStream();
    TestBothBuildsFailAlike();
}
