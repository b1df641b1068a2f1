// SPDX-License-Identifier: MIT
// The one place of state the platform's interface forces on the runtime.
// Its static calls (Application::GetInstance, Battery::GetCurrentLevelIn-
// Percentage, PowerManager::SetChargingEventListener, Image::DecodeN,
// Timer::Start, AppRegistry::Save's notice) carry no runtime, and
// Application::Execute is handed no device: they find the running runtime
// and the device to run on here. Only the files that implement those calls
// look here; the runtime's own parts are handed what they need.
#pragma once

namespace osp::rt {

class Runtime;

// The runtime a Session runs, or null.
Runtime* running_runtime();
void set_running_runtime(Runtime* rt);

// A quit asked by a signal handler (request_quit_current), kept until the
// session it ends has finished.
bool quit_asked();
void clear_quit();

}  // namespace osp::rt
