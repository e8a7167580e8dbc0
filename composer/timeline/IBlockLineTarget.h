// The contract between a timeline block and the item it drives.
#pragma once

namespace holostage {

class BlockLineDesign;

class IBlockLineTarget {
public:
    virtual ~IBlockLineTarget() = default;
    // Left out of the end-of-content computation when true.
    virtual bool ExcludedDutation() const = 0;
    virtual void SetExcludedDutation(bool value) = 0;
    virtual BlockLineDesign* BlockLine() const = 0;
    virtual void SetBlockLine(BlockLineDesign* block) = 0;
    // Links the item with its block and sizes the block from the item's path animation.
    virtual void InitBlcokLineWidth(BlockLineDesign* blockLine, bool isResetBlockLine) = 0;
    // The block reports 1 - local progress.
    virtual void OnSliderDrag(float value) = 0;
};

}  // namespace holostage
