#include "core/block_memory.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json.hpp"
#include "core/json_form.hpp"
#include "core/memory_size.hpp"
#include "record_samples.hpp"
#include "support/allocated_bytes.hpp"

namespace {

using orvochain_core::Block;

// A block's text of `count` copies of one transaction, beside a sample header.
std::string block_text(const std::string& transaction, int count) {
  const auto header = orvochain_core::write_block_header_json(record_samples::sample_block().header);
  std::string text = R"({"header":)" + orvochain_core::dump_compact(header) + R"(,"transactions":[)";
  for (int i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + transaction;
  return text + "]}";
}

// The count is what the allocator holds for a block read from a peer's text
// (never well below it, nor far above), whatever the transactions' form: a
// transfer of the short array form takes about four times its 80 bytes of
// text, so a block held at its text's size would be undercounted.
TEST(BlockMemory, CountIsWhatTheBlockHolds) {
  const std::string signed_transfer =
      orvochain_core::dump_compact(orvochain_core::write_transaction_json(record_samples::signed_transfer()));
  // A contract call's data is most of what it holds.
  auto call = record_samples::bare_transaction();
  call.data.assign(2'000, 0x07);
  const std::string call_with_data = orvochain_core::dump_compact(orvochain_core::write_transaction_json(call));
  struct Case {
    const char* name;
    std::string text;
    std::size_t at_least_per_text_byte;  // what the count must show of the text's growth
  };
  const Case cases[] = {
      {"short array-form transfers",
       block_text(R"(["",0,"",null,0,0,"Transfer",[],"1970-01-01T00:00:00Z",null,0,0,"Pending",null])", 2'000), 3},
      {"signed transfers", block_text(signed_transfer, 300), 0},
      {"no transactions", block_text("", 0), 0},
      {"contract calls carrying 2,000 bytes of data", block_text(call_with_data, 50), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = orvochain_core::parse_json(c.text);
    ASSERT_TRUE(document) << document.error();
    const std::size_t before = orvo_test::allocated_bytes();
    auto block = orvochain_core::read_block_json(*document);
    const std::size_t held = orvo_test::allocated_bytes() - before;
    ASSERT_TRUE(block) << block.error();
    // The record itself sits in the caller's frame here.
    const std::size_t counted = orvochain_core::block_memory_bytes(*block) - sizeof(Block);
    EXPECT_LE(held, counted + counted / 16 + 4096) << "the count must not miss what the block holds";
    EXPECT_LE(counted, 2 * held + 1024) << "nor count far more";
    EXPECT_GE(counted, c.at_least_per_text_byte * c.text.size());
  }
}

// What one allocation takes, as glibc's malloc hands it out on a 64-bit
// system (its usable size and the 8-byte header, checked there): the request
// and the header rounded up to 16 bytes, and never less than 32.
TEST(MemorySize, AnAllocationTakesItsWholeChunk) {
  struct Row {
    std::size_t asked;
    std::size_t taken;
  };
  const Row rows[] = {{0, 0},   {1, 32},  {8, 32},    {9, 32},      {24, 32},    {25, 48},
                      {40, 48}, {41, 64}, {100, 112}, {1000, 1008}, {4096, 4112}};
  for (const auto& row : rows) EXPECT_EQ(orvochain_core::heap_bytes(row.asked), row.taken) << row.asked << " bytes";
}

}  // namespace
