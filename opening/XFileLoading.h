// opening: X files. The platform's Load parses the file and hands each top-level object to
// XObjectLoaded, which gathers them under one parent frame in the scene; animation sets run on
// that frame's move, one time unit per scene move.
#pragma once

#include "platform/retained/Retained.h"

#include <vector>

struct WindowInfo;

// What one Load gathers: the frame its objects go under, and the animation sets attached to that
// frame (not owned: their clocks hold them).
struct XLoadTarget
{
    rm::IDirect3DRMFrame3* parent;
    std::vector<rm::IDirect3DRMAnimationSet2*> animationSets;
};

// One per animation set of a loaded file, owned by the callbacks of the file's parent frame.
struct AnimationClock
{
    rm::IDirect3DRMAnimationSet2* animationSet; // one reference, released with the record
    float time;                                 // the time shown at the next move; starts 0.0
};

// Loads the X file at `path` under a new frame of windowInfo's scene, scales it so that its
// largest side is 8 units, places it at (0, 0, 13) of the scene and selects it; position keys of
// the frames it centres move with them, so an animated model stays centred. Returns 0, or
// the platform's failure code after reporting "Failed to create XFiles parent frame" or
// "Failed to load X File" (then the parent frame stays in the scene with whatever was loaded
// before the failure, neither scaled, placed nor selected).
rm::HRESULT LoadXFile(const char* path, WindowInfo* windowInfo);

// Load callback: `arg` is the XLoadTarget. Frames become children of its parent frame, visuals
// get a frame of their own under it, animation sets are attached to it and listed in the
// target; anything else only gets a debugger line. The object handed over is released here.
void XObjectLoaded(rm::IDirect3DRMObject* object, rm::REFIID objectGuid, void* arg);

// Texture callback (no argument): LoadTexture of viewerState.retainedMode, its result as is.
rm::HRESULT XTextureLoad(const char* name, void* arg, rm::IDirect3DRMTexture3** texture);

// Gives `animationSet` (whose reference passes to the new AnimationClock) a clock driven by
// `frame`'s moves and released with the frame. 1 on success; 0 on failure, when the set's
// reference has been released and nothing stays registered.
int AttachAnimation(rm::IDirect3DRMFrame3* frame, rm::IDirect3DRMAnimationSet2* animationSet);

// Move callback of the parent frame: shows the set at the clock's time, then adds `elapsed`.
void AdvanceAnimation(rm::IDirect3DRMFrame3* frame, void* clock, rm::D3DVALUE elapsed);

// Destroy callback of the parent frame: releases the clock's animation set and frees the clock.
void ReleaseAnimation(rm::IDirect3DRMObject* object, void* clock);
