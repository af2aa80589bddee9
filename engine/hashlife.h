// The plane as a hash-consed quadtree of immutable nodes with memoised results (Gosper's
// HashLife): any number of generations in time that grows with the pattern's structure rather
// than its age. Standard library only.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "cell_count.h"
#include "engine.h"
#include "rule.h"

inline constexpr int kLeafLevel = 3;       // a leaf holds 8 × 8 cells in one word
inline constexpr int kPlaneLevel = 32;     // a node of this level is the signed 32-bit plane
inline constexpr int kMaxPlaneLevel = 64;  // ... and of this one the signed 64-bit plane
// A plane has no edge: its root is centred on the origin and grows by a level whenever the
// pattern needs room, from kPlaneLevel (the tiles' plane) up to kMaxPlaneLevel. Cells beyond the
// 32-bit plane live on in the tree; only a pattern that would pass the 64-bit plane stops.

// One store of nodes for one rule. Not thread-safe: one owner at a time, which may move it
// between threads. Nodes are shared and never change once made; a node is named by an index
// that stays valid until a collection finds it unreachable from the pinned roots.
class HashLife {
 public:
  using Node = uint32_t;  // 0 stands for none
  static constexpr Node kNone = 0;
  // Counts of generations other than powers of two whose memoised results a store keeps at
  // once; past them, those results are forgotten.
  static constexpr size_t kJumpKeys = 255 - 64;

  // Slots of a new store's first table: room for the tens of thousands of nodes of a short run,
  // so that it never rehashes. A store that only holds a copy of a plane starts at kCopyTableBits,
  // since its table counts in the one budget whatever it holds.
  static constexpr int kFirstTableBits = 15, kCopyTableBits = 10;

  // Leaf results come from the rule's table alone, so every rule without birth at zero runs.
  explicit HashLife(const RuleTable &rule, int table_bits = kFirstTableBits);
  HashLife(const HashLife &) = delete;
  HashLife &operator=(const HashLife &) = delete;
  ~HashLife();

  const RuleTable &rule() const { return rule_; }
  // Another rule for the same nodes: every memoised result is forgotten.
  void set_rule(const RuleTable &rule);

  // ---- Making and reading nodes (all canonical: equal contents, equal index) ----
  // A leaf of 8 × 8 cells: bit 8 · row + column.
  Node leaf(uint64_t bits);
  // A node of the level above its four children (each a leaf or a node of one level).
  Node node(Node nw, Node ne, Node sw, Node se);
  Node empty(int level);
  int level(Node n) const { return at(n).level; }
  // Quadrant 0 nw, 1 ne, 2 sw, 3 se of a node above the leaves.
  Node child(Node n, int quadrant) const { return at(n).child[quadrant]; }
  uint64_t leaf_bits(Node n) const {
    const Cell &c = at(n);
    return uint64_t{c.child[0]} | uint64_t{c.child[1]} << 32;
  }
  // Live cells, saturated at 2^64 - 1 (a count that passes it reads as that); 0 is exact.
  uint64_t population(Node n) const;
  // Live cells exactly (saturated at 2^128 - 1), at a cost that follows the nodes whose count
  // passes 64 bits.
  CellCount exact_population(Node n) const;

  // ---- The plane: a node of level kPlaneLevel..kMaxPlaneLevel whose centre is the origin,
  // kept at the smallest of those levels that holds its cells ----
  // The plane of tiles keyed as CellTiles keys them, in any order.
  Node plane(const std::vector<CellTiles::Slot> &tiles);
  // The smallest plane that holds the cells of a node above the leaves, the node centred on the
  // origin; kNone
  // when they reach beyond the 64-bit plane.
  Node fit_plane(Node n);
  // True when a plane holds cells beyond the signed 32-bit plane, which tiles cannot hold.
  bool beyond_tiles(Node root) const { return level(root) > kPlaneLevel; }
  // Calls fn(key, const CellTile &) for each 64 × 64 tile of the 32-bit plane with a live cell;
  // a plane beyond it (beyond_tiles) has only its 32-bit centre visited.
  template <typename Fn>
  void each_tile(Node root, Fn &&fn) {
    while (level(root) > kPlaneLevel)
      root = centre(root);
    CellTile tile;
    each_tile_at(root, kPlaneLevel, 0, 0, [&](uint64_t key, Node n) {
      tile_of(n, &tile);
      fn(key, tile);
    });
  }
  // The 64 × 64 tiles of the plane with a live cell, counted up to limit (a count past it
  // reads as limit + 1, as does a plane beyond the tiles'), at a cost that follows the count,
  // not the cells.
  uint64_t tiles(Node root, uint64_t limit) const;
  bool alive(Node root, int64_t x, int64_t y) const;
  // The plane with one cell written: a copy of the path to it, the rest shared; the root grows
  // to reach the cell.
  Node set(Node root, int64_t x, int64_t y, bool alive);

  // ---- Resizing about the centre ----
  // The node one level larger with n's cells where they were, around its centre (a leaf
  // becomes a level-4 node).
  Node expand(Node n);
  // The centre half of a node above the leaves, one level smaller (a leaf from level 4).
  Node shrink(Node n);
  // Every live cell of a node above level 4 lies in its centre half.
  bool centred(Node n) const;

  // ---- Advancing ----
  // The plane advanced by the given number of generations. Cancelled, when the pattern would
  // pass the 64-bit plane, or when even after collections and smaller steps the nodes would
  // pass the budget, it returns kNone and fills *result. Progress is reported in generations,
  // inside each power-of-two step too.
  Node advance(Node root, uint64_t generations, const AdvanceControl &control,
               AdvanceResult *result);

  // ---- Memory ----
  // Roots that a collection keeps, with everything they reach; counted, so pin twice, unpin
  // twice.
  void pin(Node n);
  void unpin(Node n);
  // Frees every node that no pinned root reaches (keeping their memoised results when room
  // allows).
  void collect();
  // Forgets every memoised result and frees the nodes no pinned root reaches: for a store only
  // history still holds, which needs its planes but will not advance them soon.
  void trim();
  // Bytes the store holds, and of those the ones its nodes in use and its table take.
  uint64_t bytes() const;
  uint64_t used_bytes() const { return live_ * sizeof(Cell) + table_.size() * sizeof(uint64_t); }
  uint64_t nodes() const { return live_; }
  // Collections completed so far, within advances or asked for.
  uint64_t collections() const { return collections_; }
  void set_budget(uint64_t bytes) { budget_ = bytes; }
  uint64_t budget() const { return budget_; }

 private:
  // 32 bytes, so that no node straddles two cache lines.
  struct alignas(32) Cell {
    uint32_t child[4];  // a leaf keeps its 64 cells in child[0..1], kLeafMark in child[2..3]
    uint32_t result;    // full speed: the centre advanced 2^(level - 2) generations
    uint32_t slow;      // the centre advanced by the jump that slow_step keys
    // Live cells: kUncountedMark until first asked for, so that making a node need not open
    // its children; kLargeMark when the count needs more bits (it is then in large_counts_).
    mutable uint32_t population;
    uint8_t level;
    uint8_t slow_step;  // 0: no slow result; 1..64: 2^(slow_step - 1); then jump_counts_
    // The collection that last kept it: below live_epoch_ the cell is free (0: never used).
    uint16_t epoch;
  };
  static constexpr uint32_t kLeafMark = ~0u;
  static constexpr uint64_t kUncounted = ~uint64_t{0} - 1;  // make: count when asked
  static constexpr uint32_t kUncountedMark = ~0u - 1, kLargeMark = ~0u;
  static constexpr int kBlockShift = 16;  // nodes live in blocks that never move

  Cell &at(Node n) { return blocks_[n >> kBlockShift][n & ((1u << kBlockShift) - 1)]; }
  const Cell &at(Node n) const { return blocks_[n >> kBlockShift][n & ((1u << kBlockShift) - 1)]; }
  Node make(const uint32_t key[4], int level, uint64_t population);
  // The node of the given level above four children, its count left for later.
  Node join(int level, Node nw, Node ne, Node sw, Node se);
  // True for the empty node of a level (which every empty node of it is).
  bool blank(Node n, int level) const {
    return level < int(empties_.size()) ? empties_[size_t(level)] == n : population(n) == 0;
  }
  Node make(const uint32_t key[4], int level, uint64_t population, uint64_t hash);
  void nodes(const uint32_t (*keys)[4], int count, int level, Node *out);
  Node allocate();
  bool grow_table(bool may_stop);
  // A node an advance in progress holds: kept by any collection until its frame ends.
  Node hold(Node n) {
    if (holding_) held_.push(n);
    return n;
  }
  void nine(const Cell &c, Node out[9]);
  void known_results(const Node *n, int count, Node *results);
  Node centre(Node n);
  Node centre_of(Node nw, Node ne, Node sw, Node se);
  Node full(Node n);
  Node slow(Node n);
  void begin_jump(uint64_t generations);
  Node leaf_advance(Node n, int generations);
  Node step_plane(Node root, uint64_t generations);
  Node advance_by_power(Node root, int j);
  Node tile_node(const CellTile &tile, int x0, int y0, int level);
  void tile_of(Node n, CellTile *tile) const;
  void tile_rows(Node n, int level, int x0, int y0, CellTile *tile) const;
  template <typename Fn>
  void each_tile_at(Node n, int level, uint32_t x, uint32_t y, Fn &&fn) {
    if (blank(n, level)) return;
    if (level == 6) {
      fn(uint64_t{x ^ (1u << 25)} << 32 | (y ^ (1u << 25)), n);
      return;
    }
    const uint32_t half = 1u << (level - 7);
    each_tile_at(at(n).child[0], level - 1, x, y, fn);
    each_tile_at(at(n).child[1], level - 1, x + half, y, fn);
    each_tile_at(at(n).child[2], level - 1, x, y + half, fn);
    each_tile_at(at(n).child[3], level - 1, x + half, y + half, fn);
  }
  void progress_to(double done);
  bool live(const Cell &c) const { return c.epoch >= live_epoch_; }
  // A collection: keeps what the pinned roots, the empty nodes, the nodes the advance in
  // progress holds and the children in key reach, with memoised results of what stays up to
  // results_room bytes. False, changing no node, when the cancel flag stopped it.
  bool gather(const uint32_t *key, uint64_t results_room);
  void mark_tree(Node n);
  bool stopped_by_cancel();

  RuleTable rule_;
  // A rule whose verdicts follow the count of live neighbours alone advances its leaves by
  // adding up neighbours in bit planes. Each term is one 3 × 3 total (the centre included) that
  // makes the centre live: [0..3] all ones where the total's bit is clear, [4] all ones when it
  // does so for a live centre, [5] for a dead one.
  struct TotalRule {
    int terms = 0;  // 0: judged by the table
    uint64_t term[10][6] = {};
  };
  TotalRule totals_;
  // For any other rule, 4 × 4 cells -> their centre 2 × 2 a generation later; shared by the
  // stores of one rule, and null for a totalistic one.
  std::shared_ptr<const std::vector<uint8_t>> block_rule_;
  std::vector<std::unique_ptr<Cell[]>> blocks_;  // null: handed back, made again when reached
  bool present(uint64_t cell) const { return blocks_[size_t(cell >> kBlockShift)] != nullptr; }
  // Open addressing, linear probing: the high half of a node's hash above its index, so that
  // probes and growth need not open the nodes; the first bits of the hash choose the slot.
  // A large table is zeroed by the system as its pages are first touched, not all at once: it
  // is made in the middle of a step, which must still answer Cancel at once. A smaller one is
  // zeroed here, in order: a page first read by a probe would map the page of zeros and fault
  // again when written, and filling the table costs more than zeroing it.
  class Slots {
   public:
    static constexpr size_t kZeroedHere = size_t{1} << 21;
    Slots() = default;
    explicit Slots(size_t count) : size_(count) {
      const size_t bytes = count * sizeof(uint64_t);
      // Whole cache lines (a count is a power of two, at least 1024), and aligned_alloc because
      // the compiler takes a malloc that a memset follows for a calloc.
      data_.reset(static_cast<uint64_t *>(count <= kZeroedHere
                                              ? std::aligned_alloc(64, bytes)
                                              : std::calloc(count, sizeof(uint64_t))));
      if (!data_) throw std::bad_alloc();
      if (count <= kZeroedHere) std::memset(data_.get(), 0, bytes);
    }
    uint64_t &operator[](size_t i) { return data_[i]; }
    uint64_t operator[](size_t i) const { return data_[i]; }
    size_t size() const { return size_; }

   private:
    struct Free {
      void operator()(uint64_t *p) const { std::free(p); }
    };
    std::unique_ptr<uint64_t[], Free> data_;
    size_t size_ = 0;
  };
  Slots table_;
  int table_bits_;
  uint64_t cells_ = 1;   // cells handed out, cell 0 never
  uint64_t cursor_ = 1;  // free cells are looked for from here on
  uint64_t live_ = 0;    // nodes in use
  uint16_t live_epoch_ = 1, top_epoch_ = 1, marking_ = 0;
  uint64_t marked_ = 0, collections_ = 0;
  // The power-of-two step in progress: collections when it began, and how many of those since
  // found its trees crowding the budget (crowded_: the last one did).
  uint64_t step_collections_ = 0;
  // Where the power-of-two step in progress began and its length, in generations; the share
  // of it done at the last fill, the stalled fills in a row, and how many end a try.
  double step_start_ = 0, step_span_ = 1, share_at_fill_ = 0;
  int stalls_ = 0, stall_limit_ = 2;
  bool stuck_ = false;  // a fill of this advance finished no part of its step
  int crowded_fills_ = 0;
  bool crowded_ = false;
  // The jump in progress: the generations a node of each level advances by and their key.
  static constexpr int kJumpLevels = kMaxPlaneLevel + 3;
  uint64_t jump_[kJumpLevels] = {};
  uint8_t jump_id_[kJumpLevels] = {};
  // Counts of generations other than powers of two that results are kept for: key 65 + index.
  std::vector<uint64_t> jump_counts_;
  std::vector<Node> order_;  // the nodes a collection marked, in the order it marked them
  bool marking_stopped_ = false;
  std::vector<Node> empties_;  // the empty node of each level
  std::unordered_map<Node, uint32_t> pins_;
  // Counts of the nodes with more live cells than a cell's count holds; forgotten at each
  // collection, which may free them.
  mutable std::unordered_map<Node, uint64_t> large_counts_;
  // Nodes the frames of the advance in progress hold (holding_ while it runs).
  // A stack whose pushes within a frame's reserve need no check: a step pushes some twenty
  // nodes for each result it works out.
  class Held {
   public:
    size_t size() const { return size_; }
    void resize(size_t size) { size_ = size; }  // only to a size it had
    void clear() { size_ = 0; }
    void reserve_more(size_t more) {
      if (size_ + more > room_) grow(size_ + more);
    }
    void push(Node n) {
      if (size_ == room_) grow(size_ + 1);
      data_[size_++] = n;
    }
    Node push_reserved(Node n) { return data_[size_++] = n; }
    const Node *begin() const { return data_.get(); }
    const Node *end() const { return data_.get() + size_; }

   private:
    void grow(size_t at_least) {
      const size_t room = std::max(at_least, room_ * 2 + 64);
      auto data = std::make_unique_for_overwrite<Node[]>(room);
      std::copy(data_.get(), data_.get() + size_, data.get());
      data_ = std::move(data);
      room_ = room;
    }
    std::unique_ptr<Node[]> data_;
    size_t size_ = 0, room_ = 0;
  };
  Held held_;
  bool holding_ = false;
  void build_block_rule();
  void begin_try(double start, double span);
  uint64_t budget_ = uint64_t{1} << 30;
  // Why the advance in progress stops: the recursion unwinds when this is set.
  AdvanceStatus stop_ = AdvanceStatus::kDone;
  const std::atomic<bool> *cancel_ = nullptr;
  uint32_t until_check_ = 0;
  // Over-budget attempts since a step last completed: past a few, the advance gives up.
  int failures_ = 0;
  // Progress of the power-of-two step in progress: generations done within it so far, and the
  // share of them the call in progress stands for.
  const std::function<void(uint64_t, uint64_t)> *progress_ = nullptr;
  uint64_t progress_base_ = 0, progress_total_ = 0, progress_last_ = 0;
  double progress_at_ = 0, progress_span_ = 0;
};
// A plane of a store, kept from collection while held. Made, read and dropped only on the
// thread that owns the store.
struct PlaneRoot {
  PlaneRoot(std::shared_ptr<HashLife> store, HashLife::Node root);  // pins root
  ~PlaneRoot();                                                     // unpins it
  PlaneRoot(const PlaneRoot &) = delete;
  PlaneRoot &operator=(const PlaneRoot &) = delete;
  std::shared_ptr<HashLife> store;
  HashLife::Node root;
};
// The plane copied into a new store of its own (same rule, same budget), which another
// thread may then own; cost follows the plane's distinct nodes.
std::shared_ptr<const PlaneRoot> life_plane_copy(const PlaneRoot &plane);

// The infinite canvas's live cells, the window's included, as a plane of the store.
HashLife::Node life_plane(const LifeEngine *engine, HashLife *store);
// Gives the infinite canvas exactly the plane's cells, in the window and beyond it; false,
// changing nothing, when as tiles they would take more than budget bytes.
bool life_set_plane(LifeEngine *engine, HashLife *store, HashLife::Node root, uint64_t budget);
