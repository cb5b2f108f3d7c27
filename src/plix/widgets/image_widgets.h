#pragma once
// Sprite images: a container whose "image" descendants name one frame file each. Setting the
// sprite's "value" rewrites the frame number inside every image's file name, in place; while
// an animation drives the value, the coming frames are loaded into the resource cache ahead
// of time, one per 10 ms element timer, so a frame change never waits for a file.
//
// The sprite keeps two frame numbers in its data area ("data-size" 8 or more): the frame
// shown and the last frame preloaded (0x80000000 none).
//
// App thread only, inside the library's event loop.

#include <cstddef>
#include <cstdint>

#include "plix/model/view.h"

// The handler of "sprite-image": 22 (reported) for a target that is not an svg or use
// element or whose data area is under 8 bytes; otherwise the default widget's result (0 for
// mousemove and for the preload timer).
int sprite_image_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data);

// Replaces the frame number of the file name in path (a field of size bytes): the last run
// of digits between "_" and "." in the name after the last separator, padded with zeros to
// the run's old length. 1 when replaced; 0 when the name carries no frame number; 22
// (reported, path unchanged) for a negative number or one whose path would not fit with its
// terminator in size bytes.
int set_frame_number(char* path, int32_t number, size_t size);

// The preload window: which frames of the animation to load next for count frames ahead of
// the pair {shown, preloaded}; the last frame of the range (the first when counting down),
// or 0x80000000 when nothing is left (or the animation is not an "animate" element). With a
// sprite (not 0x80000000) the range's frames of every image are loaded into the resource
// cache and pair[1] becomes the result; without one nothing is loaded or changed.
int32_t preload_sprite_frames(svgml* view, ElementOffset sprite, ElementOffset animation,
                              int32_t count, int32_t* pair);
