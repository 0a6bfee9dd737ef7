// The compact encoding of a sorted map's entries, kept in runs of consecutive
// keys, so that a change re-encodes only the run that holds the changed key
// and the whole encoding is the runs' bytes joined in order.
//
// The map stays the only source of truth: call touch(key) after every insert,
// update or erase of `key`, and refresh(map, codec) before reading runs().
// Thread safety: none; the owner serialises every call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoding.hpp"

namespace orvochain_core::detail {

class EncodedRuns {
 public:
  // Entries per run: small enough that re-encoding a run is cheap, large
  // enough that hashing and joining walk few, contiguous buffers.
  static constexpr std::size_t kRunEntries = 32;

  struct Run {
    std::string first_key;  // the run holds the keys in [first_key, next run's first_key)
    std::vector<std::uint8_t> bytes;
    bool dirty = false;
  };

  // The run that holds `key` (the first run also holds every smaller key)
  // is encoded again at the next refresh.
  void touch(std::string_view key) {
    if (rebuild_) return;
    if (runs_.empty()) {
      rebuild_ = true;
      return;
    }
    auto it = std::upper_bound(runs_.begin(), runs_.end(), key,
                               [](std::string_view k, const Run& r) { return k < r.first_key; });
    Run& run = it == runs_.begin() ? runs_.front() : *std::prev(it);
    if (!run.dirty) {
      run.dirty = true;
      ++dirty_runs_;
    }
  }

  // Everything is encoded again at the next refresh.
  void invalidate() {
    runs_.clear();
    dirty_runs_ = 0;
    rebuild_ = true;
  }

  // Brings the runs up to date with `map`. Codec::size(key, value) and
  // Codec::write(Writer&, key, value) give one entry's encoding.
  template <class Codec, class Map>
  void refresh(const Map& map) {
    if (rebuild_) {
      runs_.clear();
      append_runs<Codec>(map.begin(), map.end(), runs_);
      rebuild_ = false;
      dirty_runs_ = 0;
      return;
    }
    if (dirty_runs_ == 0) return;
    std::vector<Run> out;
    out.reserve(runs_.size() + dirty_runs_);
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (!runs_[i].dirty) {
        out.push_back(std::move(runs_[i]));
        continue;
      }
      auto begin = i == 0 ? map.begin() : map.lower_bound(runs_[i].first_key);
      auto end = i + 1 < runs_.size() ? map.lower_bound(runs_[i + 1].first_key) : map.end();
      append_runs<Codec>(begin, end, out);
    }
    runs_ = std::move(out);
    dirty_runs_ = 0;
  }

  [[nodiscard]] const std::vector<Run>& runs() const { return runs_; }
  [[nodiscard]] std::size_t byte_size() const {
    std::size_t n = 0;
    for (const auto& r : runs_) n += r.bytes.size();
    return n;
  }

 private:
  // Encodes [begin, end) into runs of kRunEntries entries (the last may be shorter).
  template <class Codec, class It>
  static void append_runs(It begin, It end, std::vector<Run>& out) {
    while (begin != end) {
      It stop = begin;
      std::size_t size = 0;
      for (std::size_t n = 0; n < kRunEntries && stop != end; ++n, ++stop) {
        size += Codec::size(stop->first, stop->second);
      }
      Writer w(size);
      Run run{begin->first, {}, false};
      for (; begin != stop; ++begin) Codec::write(w, begin->first, begin->second);
      run.bytes = std::move(w).finish();
      out.push_back(std::move(run));
    }
  }

  std::vector<Run> runs_;
  std::size_t dirty_runs_ = 0;
  bool rebuild_ = true;
};

}  // namespace orvochain_core::detail
