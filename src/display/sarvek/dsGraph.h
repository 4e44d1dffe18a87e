// Graph, line, vector and bitmap nodes: leaf nodes under a window, each one drawing record
// scaled on the parent's axes when it is made; the redraw primitives rewrite part of a graph's
// data in place and never change its size.
//
// A primitive that makes a node returns its tag, or 0 (no window parent with a segment, no free
// node, no segment, or arguments that make no drawing: fewer than 2 graph samples, no bars, no
// points, grid divisions outside 1 to 11, frame widths outside 1 to 4). A redraw returns 0, or 1
// when it changed nothing.
#pragma once
#include "src/display/sarvek/display.h"

// Input of drawBitmap, drawPixmap and readBitmap; `data` is a bus address for read-back.
struct DsBitmap {
  UINT32 kind;  // 0: depth 1 is written
  INT16 height;
  INT16 width;
  const UINT16* data;
  INT16 words;
  INT16 depth;
  UINT32 busAddress;  // read-back buffer
};

INT16 drawLines(INT16 parent, const DsPoint* points, INT16 n);
INT16 drawVectors(INT16 parent, const DsVector* vectors, INT16 n);
INT16 drawGraphY(INT16 parent, const INT32* samples, INT16 n);
INT16 drawGraphX(INT16 parent, const INT32* samples, INT16 n);
INT16 reDrawSubGraph(INT16 tag, const INT32* samples, INT16 first, INT16 count);
INT16 reDrawSubGraphY(INT16 tag, const INT32* samples, INT16 first, INT16 count);
INT16 drawScatter(INT16 parent, const INT32* points, INT16 n);
INT16 reDrawScatter(INT16 tag, const INT32* points, INT16 first, INT16 count);
INT16 graphScatter(INT16 parent, const INT32* samples, INT16 columns, INT16 perColumn, int yFlag);
INT16 graphScatterY(INT16 parent, const INT32* samples, INT16 columns, INT16 perColumn);
INT16 graphScatterX(INT16 parent, const INT32* samples, INT16 columns, INT16 perColumn);
INT16 pointsPerGraphScatter(INT16 tag, INT16 perColumn);
INT16 reDrawSubGraphScatter(INT16 tag, const INT32* samples, INT16 firstColumn,
                            INT16 columnCount);
INT16 drawHistogram(INT16 parent, const INT32* samples, INT16 n, INT16 gap, int yFlag);
INT16 drawHistogramY(INT16 parent, const INT32* samples, INT16 n, INT16 gap);
INT16 drawHistogramX(INT16 parent, const INT32* samples, INT16 n, INT16 gap);
INT16 reSubHistogram(INT16 tag, const INT32* samples, INT16 first, INT16 count);
INT16 drawBitmap(INT16 parent, INT16 x, INT16 y, INT32 refAnchor, INT32 anchor,
                 const DsBitmap* bitmap);
INT16 drawPixmap(INT16 parent, INT16 x, INT16 y, INT32 refAnchor, INT32 anchor,
                 const DsBitmap* bitmap);
INT16 readBitmap(INT16 parent, INT16 x, INT16 y, INT32 refAnchor, INT32 anchor,
                 const DsBitmap* bitmap);
INT16 drawGrid(INT16 parent, INT16 xDivisions, INT16 yDivisions, INT16* horizontalOut,
               INT16* verticalOut);
INT16 drawVarFrame(INT16 window, INT16 width);
INT16 drawFrame(INT16 window);
