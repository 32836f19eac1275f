// Writes the case table the case rules use: for every code point, its simple lower-case
// mapping (as a difference) and whether it is a lower-case letter, taken from ICU at build
// time, so that the program itself needs no ICU library. Two-stage tables: code points in
// blocks of 256, identical blocks stored once.
//
// Usage: case_table_gen OUTPUT
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 256;
constexpr int kBlocks = 0x110000 / kBlock;

template <typename Block>
struct TwoStage {
    std::vector<std::uint16_t> index;
    std::vector<Block> blocks;
    std::map<Block, std::uint16_t> seen;

    void add(const Block& block)
    {
        const auto found = seen.find(block);
        if (found != seen.end()) {
            index.push_back(found->second);
            return;
        }
        const auto number = static_cast<std::uint16_t>(blocks.size());
        seen.emplace(block, number);
        blocks.push_back(block);
        index.push_back(number);
    }
};

void writeIndex(std::FILE* out, const char* name, const std::vector<std::uint16_t>& index)
{
    std::fprintf(out, "inline constexpr std::uint16_t %s[%zu] = {", name, index.size());
    for (std::size_t i = 0; i < index.size(); ++i)
        std::fprintf(out, "%s%u,", i % 24 ? "" : "\n   ", index[i]);
    std::fprintf(out, "\n};\n\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: case_table_gen OUTPUT\n");
        return 2;
    }
    TwoStage<std::array<std::int32_t, kBlock>> lower;
    TwoStage<std::array<std::uint64_t, kBlock / 64>> isLower;
    for (int b = 0; b < kBlocks; ++b) {
        std::array<std::int32_t, kBlock> deltas{};
        std::array<std::uint64_t, kBlock / 64> bits{};
        for (int k = 0; k < kBlock; ++k) {
            const UChar32 c = b * kBlock + k;
            deltas[k] = u_tolower(c) - c;
            if (u_islower(c))
                bits[k / 64] |= std::uint64_t{1} << (k % 64);
        }
        lower.add(deltas);
        isLower.add(bits);
    }

    const std::string path = argv[1];
    const std::string partial = path + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (!out) {
        std::perror(partial.c_str());
        return 1;
    }
    std::fprintf(out,
                 "// Generated at build time by case_table_gen from ICU %s (Unicode %s). Do not edit.\n"
                 "#pragma once\n#include <cstdint>\n\nnamespace nimbrel::case_table {\n\n"
                 "inline constexpr int kBlockBits = 8;\n\n",
                 U_ICU_VERSION, U_UNICODE_VERSION);
    writeIndex(out, "kLowerIndex", lower.index);
    std::fprintf(out, "inline constexpr std::int32_t kLowerDelta[%zu][%d] = {", lower.blocks.size(), kBlock);
    for (const auto& block : lower.blocks) {
        std::fprintf(out, "\n  {");
        for (int k = 0; k < kBlock; ++k)
            std::fprintf(out, "%s%d,", k % 16 ? "" : "\n   ", block[k]);
        std::fprintf(out, "},");
    }
    std::fprintf(out, "\n};\n\n");
    writeIndex(out, "kIsLowerIndex", isLower.index);
    std::fprintf(out, "inline constexpr std::uint64_t kIsLowerBits[%zu][%d] = {", isLower.blocks.size(), kBlock / 64);
    for (const auto& block : isLower.blocks) {
        std::fprintf(out, "\n  {");
        for (const std::uint64_t word : block)
            std::fprintf(out, "0x%016llxULL,", static_cast<unsigned long long>(word));
        std::fprintf(out, "},");
    }
    std::fprintf(out, "\n};\n\n}  // namespace nimbrel::case_table\n");
    if (std::fclose(out) != 0 || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    return 0;
}
