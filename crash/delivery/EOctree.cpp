/*
 * Quantises a 32-bit picture to at most 256 colours with an octree whose nodes live in one vector,
 * linked by index, with freed slots recycled through free_. Each added colour walks one bit per
 * channel per level down to a leaf at depth 8 and adds into its sums, and while more than 256
 * leaves exist Reduce folds a node into a single leaf. GetPalette then numbers the leaves, and
 * IndexOf walks the same bits to return that number, so it must come after GetPalette.
 */
#include "crash/delivery/EOctree.h"

namespace veldorin::crash {
namespace {

constexpr int kLeafLevel = 8;

// Level 0 reads the top bit of each channel and level 7 the lowest; for r=0x80, g=0x00, b=0xFF at
// level 0 the index is 4|0|1 = 5.
int ChildIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b, int level) {
  const int shift = 7 - level;
  return (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
}

}  // namespace

TOctree::TOctree() { root_ = NewNode(0); }

std::int32_t TOctree::NewNode(int level) {
  std::int32_t n;
  // A recycled slot is reset whole, dropping the sums and children of its earlier use.
  if (!free_.empty()) {
    n = free_.back();
    free_.pop_back();
    nodes_[n] = TNode{};
  } else {
    n = static_cast<std::int32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  if (level == kLeafLevel) {
    nodes_[n].Leaf = true;
    ++leaves_;
  } else {
    // Interior nodes are pushed on their level's list, so Reduce takes the newest one of a level
    // first.
    nodes_[n].NextReducible = reducible_[level];
    reducible_[level] = n;
  }
  return n;
}

void TOctree::FreeNode(std::int32_t node) {
  for (std::int32_t& c : nodes_[node].Children)
    if (c >= 0) {
      FreeNode(c);
      c = -1;
    }
  free_.push_back(node);
}

void TOctree::AddColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint32_t colour = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
  std::int32_t node = root_;
  // lastColour_ starts above any packed 24-bit colour, so the first call always walks the tree.
  if (colour == lastColour_ && lastLeaf_ >= 0) {
    node = lastLeaf_;
  } else {
    for (int level = 0; !nodes_[node].Leaf; ++level) {
      const int i = ChildIndex(r, g, b, level);
      std::int32_t child = nodes_[node].Children[i];
      if (child < 0) {
        child = NewNode(level + 1);
        nodes_[node].Children[i] = child;
      }
      node = child;
    }
    lastColour_ = colour;
    lastLeaf_ = node;
  }
  TNode& leaf = nodes_[node];
  ++leaf.Count;
  leaf.Red += r;
  leaf.Green += g;
  leaf.Blue += b;
  while (leaves_ > kMaxColours) Reduce();
}

void TOctree::Reduce() {
  // The deepest pending level is folded first; the children it merges are then all leaves, since
  // no deeper node is left to reduce.
  int level = 7;
  while (level > 0 && reducible_[level] < 0) --level;
  const std::int32_t n = reducible_[level];
  if (n < 0) return;
  reducible_[level] = nodes_[n].NextReducible;
  int merged = 0;
  for (std::int32_t& c : nodes_[n].Children) {
    if (c < 0) continue;
    nodes_[n].Count += nodes_[c].Count;
    nodes_[n].Red += nodes_[c].Red;
    nodes_[n].Green += nodes_[c].Green;
    nodes_[n].Blue += nodes_[c].Blue;
    FreeNode(c);
    c = -1;
    ++merged;
  }
  nodes_[n].Leaf = true;
  // Merging three leaves into their parent gives a net change of minus two.
  leaves_ += 1 - merged;
  // The cached leaf may just have been freed and its slot reused.
  lastLeaf_ = -1;
}

void TOctree::Collect(std::int32_t node, std::vector<TRgb>& palette) {
  TNode& n = nodes_[node];
  if (n.Leaf) {
    n.Index = static_cast<std::uint8_t>(palette.size());
    // A leaf with no pixels still takes a (black) entry, so the indices stay in step with the
    // palette.
    if (n.Count == 0) {
      palette.push_back({});
    } else {
      palette.push_back({static_cast<std::uint8_t>(n.Red / n.Count), static_cast<std::uint8_t>(n.Green / n.Count),
                         static_cast<std::uint8_t>(n.Blue / n.Count)});
    }
    return;
  }
  for (const std::int32_t c : n.Children)
    if (c >= 0) Collect(c, palette);
}

std::vector<TRgb> TOctree::GetPalette() {
  std::vector<TRgb> palette;
  palette.reserve(kMaxColours);
  Collect(root_, palette);
  return palette;
}

std::uint8_t TOctree::IndexOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
  std::int32_t node = root_;
  for (int level = 0; !nodes_[node].Leaf; ++level) {
    const std::int32_t child = nodes_[node].Children[ChildIndex(r, g, b, level)];
    if (child < 0) return 0;  // a colour never added
    node = child;
  }
  return nodes_[node].Index;
}

TPaletteImage ReduceTo8Bit(const std::uint32_t* pixels, int width, int height, std::size_t stride) {
  TPaletteImage image;
  image.Width = width;
  image.Height = height;
  if (width <= 0 || height <= 0) return image;
  TOctree tree;
  // Rows go in bottom first; the order decides which nodes are reduced, so changing it changes the
  // palette.
  for (int y = height - 1; y >= 0; --y) {
    const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x)
      tree.AddColor(static_cast<std::uint8_t>(row[x] >> 16), static_cast<std::uint8_t>(row[x] >> 8),
                    static_cast<std::uint8_t>(row[x]));
  }
  image.Palette = tree.GetPalette();
  // The product is taken in size_t so that a large picture does not overflow int.
  image.Pixels.resize(static_cast<std::size_t>(width) * height);
  std::uint8_t* out = image.Pixels.data();
  std::uint32_t last = 0;
  std::uint8_t lastIndex = 0;
  bool haveLast = false;
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      // The alpha byte is masked off, so pixels that differ only in alpha share one lookup.
      const std::uint32_t c = row[x] & 0xFFFFFFu;
      if (!haveLast || c != last) {
        lastIndex = tree.IndexOf(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                 static_cast<std::uint8_t>(c));
        last = c;
        haveLast = true;
      }
      *out++ = lastIndex;
    }
  }
  return image;
}

}  // namespace veldorin::crash
