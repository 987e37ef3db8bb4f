// The screenshot's colour reduction: an octree quantiser that keeps at most 256 leaves while the
// pixels are added (bottom row first), then maps every pixel to the colour of its leaf. A picture
// of at most 256 colours keeps its exact colours. Sums are 64-bit, so one colour over any screen
// size cannot overflow. Memory stays bounded by the leaves and the reducible nodes. Pure; one
// thread per object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace veldorin::crash {

struct TRgb {
  std::uint8_t Red = 0, Green = 0, Blue = 0;
  friend bool operator==(const TRgb&, const TRgb&) = default;
};

// An 8-bit palette picture: Width bytes per row, the top row first.
struct TPaletteImage {
  int Width = 0;
  int Height = 0;
  std::vector<TRgb> Palette;  // at most 256 entries
  std::vector<std::uint8_t> Pixels;
};

class TOctree final {
 public:
  static constexpr int kMaxColours = 256;

  TOctree();
  // OctreeAddColor, then OctreeReduce while more than 256 leaves remain.
  void AddColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  // OctreeGetPalette: the leaves depth first, children in index order; numbers the leaves.
  std::vector<TRgb> GetPalette();
  // The palette index of a colour that was added (valid after GetPalette).
  std::uint8_t IndexOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const;
  int LeafCount() const { return leaves_; }

 private:
  struct TNode {
    std::uint64_t Count = 0;
    std::uint64_t Red = 0, Green = 0, Blue = 0;
    std::int32_t NextReducible = -1;
    std::array<std::int32_t, 8> Children{-1, -1, -1, -1, -1, -1, -1, -1};
    bool Leaf = false;
    std::uint8_t Index = 0;
  };

  std::int32_t NewNode(int level);
  void FreeNode(std::int32_t node);
  void Reduce();
  void Collect(std::int32_t node, std::vector<TRgb>& palette);

  std::vector<TNode> nodes_;
  std::vector<std::int32_t> free_;
  std::array<std::int32_t, 8> reducible_{-1, -1, -1, -1, -1, -1, -1, -1};
  int leaves_ = 0;
  std::int32_t root_ = -1;
  // The leaf of the last colour added: screens repeat colours, so most pixels skip the walk.
  std::uint32_t lastColour_ = 0xFFFFFFFF;
  std::int32_t lastLeaf_ = -1;
};

// ReduceTo8Bit: a 32-bit picture (0xAARRGGBB words, `stride` words per row, top row first) to
// at most 256 colours.
TPaletteImage ReduceTo8Bit(const std::uint32_t* pixels, int width, int height, std::size_t stride);

}  // namespace veldorin::crash
