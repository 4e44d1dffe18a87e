// The splash screen's pictures: 320 x 240 8-bit BMP files with a 256-colour palette, held in
// read-only memory (generated). splashImage1 is shown first, splashImage2 with the start-up
// lines, splashImage3 by Splash::Show2_1.
#pragma once
#include "platform/vxtypes.h"

constexpr unsigned SPLASH_IMAGE_BYTES = 77878;
extern const UINT8 splashImage1[SPLASH_IMAGE_BYTES];
extern const UINT8 splashImage2[SPLASH_IMAGE_BYTES];
extern const UINT8 splashImage3[SPLASH_IMAGE_BYTES];
// The picture of the QR-code screen (the display application shows it on request).
extern const UINT8 qrCodeImage[SPLASH_IMAGE_BYTES];
