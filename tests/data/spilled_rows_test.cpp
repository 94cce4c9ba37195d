// SpilledRows: the second read of a row source comes from the copy kept on
// the first, cell for cell, without starting the source again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "nrw/exception.h"
#include "platform/data/spilled_rows.h"
#include "table_data_set.h"

namespace {

using nrw::ColumnDef;
using nrw::FieldType;
using nrw::MemDataSet;
using nrw::Variant;
using nrw::test::Row;

// Rows of a table handed out a few at a time; counts its starts.
class TableRows final : public nrw::RowSource {
 public:
  TableRows(std::vector<ColumnDef> columns, std::vector<Row> rows, int* starts)
      : columns_(std::move(columns)), rows_(std::move(rows)), starts_(starts) {}
  std::vector<ColumnDef> Start() override {
    ++*starts_;
    next_ = 0;
    return columns_;
  }
  size_t Fetch(MemDataSet& chunk, size_t max_rows) override {
    std::vector<Row> part;
    while (part.size() < max_rows && next_ < rows_.size()) part.push_back(rows_[next_++]);
    nrw::test::LoadRows(chunk, part);
    return part.size();
  }

 private:
  std::vector<ColumnDef> columns_;
  std::vector<Row> rows_;
  size_t next_ = 0;
  int* starts_;
};

const std::vector<ColumnDef> kColumns = {{"I", FieldType::Integer}, {"F", FieldType::Float},
                                         {"D", FieldType::DateTime}, {"T", FieldType::Text},
                                         {"B", FieldType::Boolean}};

std::vector<Row> Table() {
  std::vector<Row> rows;
  for (int i = 0; i < 700; ++i) {
    rows.push_back({i % 7 == 0 ? Variant() : Variant(int64_t{i} * 1000003),
                    i % 5 == 0 ? Variant() : Variant(i / 3.0),
                    i % 11 == 0 ? Variant() : Variant(nrw::TDateTime(45000.25 + i)),
                    i % 13 == 0 ? Variant() : Variant(std::string(i % 50, 'x') + "ç\n" + std::to_string(i)),
                    i % 17 == 0 ? Variant() : Variant(i % 2 == 0)});
  }
  rows.push_back({Variant(int64_t{-9007199254740993}), Variant(-0.1), Variant(nrw::TDateTime(0.0)),
                  Variant(std::string()), Variant(false)});
  return rows;
}

// Every cell of a read from the start, as text with its null-ness.
std::vector<std::string> ReadAll(nrw::RowSource& source, size_t chunk_rows) {
  std::vector<std::string> cells;
  MemDataSet chunk(source.Start());
  while (source.Fetch(chunk, chunk_rows) > 0) {
    for (chunk.First(); !chunk.Eof(); chunk.Next()) {
      for (int c = 0; c < chunk.FieldCount(); ++c) {
        const nrw::TField& f = chunk.Fields(c);
        cells.push_back(f.IsNull() ? "<null>" : f.AsVariant().AsString() + "|" +
                                                    std::to_string(static_cast<int>(f.AsVariant().Type())));
      }
    }
  }
  return cells;
}

TEST(SpilledRows, TheSecondReadIsTheFirstCellForCellWithoutTheSource) {
  int starts = 0;
  nrw::SpilledRows rows(std::make_unique<TableRows>(kColumns, Table(), &starts), "rows");
  const std::vector<std::string> first = ReadAll(rows, 64);
  ASSERT_EQ(first.size(), 701u * kColumns.size());
  EXPECT_FALSE(rows.FromFile());
  for (size_t chunk : {1u, 64u, 1000u}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(ReadAll(rows, chunk), first);
    EXPECT_TRUE(rows.FromFile());
  }
  EXPECT_EQ(starts, 1);
  int direct_starts = 0;
  TableRows direct(kColumns, Table(), &direct_starts);
  EXPECT_EQ(ReadAll(direct, 64), first) << "the kept rows are the source's";
}

TEST(SpilledRows, AStartBeforeTheEndReadsTheSourceAgain) {
  int starts = 0;
  nrw::SpilledRows rows(std::make_unique<TableRows>(kColumns, Table(), &starts), "rows");
  MemDataSet chunk(rows.Start());
  ASSERT_EQ(rows.Fetch(chunk, 100), 100u);
  // Started again half way: the copy is incomplete, so the source runs.
  const std::vector<std::string> all = ReadAll(rows, 50);
  EXPECT_EQ(starts, 2);
  EXPECT_FALSE(rows.FromFile());
  EXPECT_EQ(all.size(), 701u * kColumns.size());
  EXPECT_EQ(ReadAll(rows, 50), all);
  EXPECT_EQ(starts, 2);
}

TEST(SpilledRows, WithoutRoomForTheCopyTheSourceIsReadAgain) {
  const char* before = std::getenv("TMPDIR");
  const std::string kept = before != nullptr ? before : "";
  ::setenv("TMPDIR", "/nonexistent/nrw-spill-test", 1);
  int starts = 0;
  nrw::SpilledRows rows(std::make_unique<TableRows>(kColumns, Table(), &starts), "rows");
  const std::vector<std::string> first = ReadAll(rows, 64);
  const std::vector<std::string> second = ReadAll(rows, 64);
  if (before != nullptr)
    ::setenv("TMPDIR", kept.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_EQ(second, first);
  EXPECT_EQ(starts, 2);
  EXPECT_FALSE(rows.FromFile());
}


// Rows read once through SpilledRows with the copy in a folder of the
// test's own, and the descriptor of the copy's file (unlinked), to change
// it behind the rows' back.
struct KeptCopy {
  int starts = 0;
  nrw::SpilledRows rows;
  std::vector<std::string> first;
  int fd = -1;
  KeptCopy(std::vector<ColumnDef> columns, std::vector<Row> table, size_t chunk_rows)
      : rows(std::make_unique<TableRows>(std::move(columns), std::move(table), &starts), "main query") {
    const char* before = std::getenv("TMPDIR");
    const std::string kept = before != nullptr ? before : "";
    const std::string dir = std::filesystem::temp_directory_path() /
                            ("nrw-spill-change-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("TMPDIR", dir.c_str(), 1);
    first = ReadAll(rows, chunk_rows);
    if (before != nullptr)
      ::setenv("TMPDIR", kept.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(entry.path(), ec).string().rfind(dir + "/nrw-rows-", 0) == 0)
        fd = std::stoi(entry.path().filename());
    }
    std::filesystem::remove_all(dir);
  }
  // The message of the failed second read, or "" when it read rows.
  std::string SecondReadError(size_t chunk_rows) {
    try {
      ReadAll(rows, chunk_rows);
    } catch (const nrw::DatabaseError& e) {
      return e.what();
    }
    return "";
  }
};

// A copy whose file changed behind it (a disk that gives back other bytes)
// fails the second read, naming the data set, wherever the change is: it
// never hands out rows that were not read.
TEST(SpilledRows, AChangedByteOfTheCopyFailsTheSecondRead) {
  KeptCopy copy(kColumns, Table(), 64);
  ASSERT_GE(copy.fd, 0);
  const off_t size = ::lseek(copy.fd, 0, SEEK_END);
  ASSERT_GT(size, 1000);
  int flips = 0;
  for (off_t at = 0; at < size; at += size / 150) {
    unsigned char byte = 0;
    ASSERT_EQ(::pread(copy.fd, &byte, 1, at), 1);
    const unsigned char changed = byte ^ 0x04;
    ASSERT_EQ(::pwrite(copy.fd, &changed, 1, at), 1);
    EXPECT_NE(copy.SecondReadError(64).find("main query: the copy of its rows"), std::string::npos)
        << "byte " << at << " changed unnoticed";
    ASSERT_EQ(::pwrite(copy.fd, &byte, 1, at), 1);
    ++flips;
  }
  EXPECT_GE(flips, 150);
  EXPECT_EQ(ReadAll(copy.rows, 64), copy.first);
  EXPECT_EQ(copy.starts, 1);
}

// Two words of the copy changed together, swapped or moved by a word (a
// write that landed in the wrong place), fail the read as one changed byte
// does.
TEST(SpilledRows, WordsOfTheCopyChangedTogetherFailTheSecondRead) {
  KeptCopy copy(kColumns, Table(), 64);
  ASSERT_GE(copy.fd, 0);
  const off_t size = ::lseek(copy.fd, 0, SEEK_END);
  std::string bytes(static_cast<size_t>(size), '\0');
  ASSERT_EQ(::pread(copy.fd, bytes.data(), bytes.size(), 0), size);
  int changes = 0;
  for (size_t at = 16; at + 72 < bytes.size(); at += bytes.size() / 60) {
    for (size_t apart : {8u, 32u, 64u}) {
      std::string changed = bytes;
      std::swap_ranges(changed.begin() + static_cast<long>(at), changed.begin() + static_cast<long>(at + 8),
                       changed.begin() + static_cast<long>(at + apart));
      if (changed == bytes) continue;  // two equal words
      ASSERT_EQ(::pwrite(copy.fd, changed.data(), changed.size(), 0), size);
      EXPECT_NE(copy.SecondReadError(64).find("main query: the copy of its rows"), std::string::npos)
          << "words at " << at << " and " << at + apart << " swapped unnoticed";
      ++changes;
    }
  }
  ASSERT_EQ(::pwrite(copy.fd, bytes.data(), bytes.size(), 0), size);
  EXPECT_GE(changes, 100);
  EXPECT_EQ(ReadAll(copy.rows, 64), copy.first);
}

// A copy cut short (a torn write, a file truncated behind it) fails the
// second read wherever it ends, naming the data set; blocks larger than a
// read of the file are read whole.
TEST(SpilledRows, ACopyCutShortFailsTheSecondRead) {
  std::vector<Row> table;
  for (int i = 0; i < 3000; ++i)
    table.push_back({Variant(int64_t{i}), Variant(i * 0.5), Variant(nrw::TDateTime(45000.0 + i)),
                     Variant(std::string(40 + i % 30, static_cast<char>('a' + i % 26))), Variant(i % 3 == 0)});
  KeptCopy copy(kColumns, table, 2500);  // a first block past 64 KiB
  ASSERT_GE(copy.fd, 0);
  for (size_t chunk : {7u, 2500u, 5000u}) EXPECT_EQ(ReadAll(copy.rows, chunk), copy.first) << chunk;
  const off_t size = ::lseek(copy.fd, 0, SEEK_END);
  ASSERT_GT(size, 2 * (64 << 10));
  std::string bytes(static_cast<size_t>(size), '\0');
  ASSERT_EQ(::pread(copy.fd, bytes.data(), bytes.size(), 0), size);
  for (off_t cut : {off_t{0}, off_t{5}, off_t{16}, off_t{17}, size / 3, size / 2, size - 100, size - 1}) {
    ASSERT_EQ(::ftruncate(copy.fd, cut), 0);
    const std::string error = copy.SecondReadError(100);
    EXPECT_NE(error.find("main query: the copy of its rows"), std::string::npos)
        << "cut at " << cut << " of " << size << ": " << error;
    ASSERT_EQ(::pwrite(copy.fd, bytes.data(), bytes.size(), 0), size);
  }
  EXPECT_EQ(ReadAll(copy.rows, 100), copy.first);
  EXPECT_EQ(copy.starts, 1);
}

}  // namespace
