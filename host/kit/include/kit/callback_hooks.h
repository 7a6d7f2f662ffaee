// What a host program may add around the module's callbacks without the kit
// knowing what it is: the checker traces every lock a module makes and may
// hand the module a block's bytes at another place. None is installed unless
// a program installs them, and then the callbacks behave as without.
#pragma once

#include "rotational_ground/module_interface.h"

namespace rg::host {

struct CallbackHooks {
  // Called as a callback starts and as it ends: the host's own locks in
  // between are none of the module's. `pause` returns what `resume` is given
  // back, so that pauses nest. Both or neither.
  bool (*pause)() = nullptr;
  void (*resume)(bool wasPaused) = nullptr;
  // The bytes the module was handed in place of the block behind `handle`,
  // or null when it was handed the block itself.
  unsigned char* (*blockView)(ModuleMemoryHandle handle) = nullptr;
};

// Installs `hooks` for every callback from now on. Not while a module may be
// calling back: install them before the module's first call.
void InstallCallbackHooks(const CallbackHooks& hooks);

}  // namespace rg::host
