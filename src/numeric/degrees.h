#pragma once

namespace pelnar {

// Cosine of an angle in degrees. The remainder of angle / 360 decides the four
// exact quadrant values (0, 90, 180, 270 give 1, 0, -1, 0); any other
// remainder, negative ones too, is turned into radians as (r * pi) / 180 with
// pi to 64 bits, each step rounded to double, and its cosine is evaluated and
// returned in extended precision, unrounded.
long double cosDegrees(double angle);

}  // namespace pelnar
