// SPDX-License-Identifier: MIT
// One window or tray instance per user session. The first owns a
// well-known name on the session bus, whose Show method brings its window
// up; without a bus it holds a lock in $XDG_RUNTIME_DIR and listens on a
// socket beside it for the same request. A later start asks the first to
// show its window and ends.
#pragma once

#include "services/Service.h"

#include <memory>
#include <string>

namespace osp::rt {

struct InstanceOptions {
    std::string program = "osp";  // for messages
    std::string busName;          // "org.zelvora.Zelvora": also the interface; the object is /org/zelvora/Zelvora
    std::string fileName;         // "zelvora": NAME.lock and NAME.sock in runtimeDir
    std::string runtimeDir;       // $XDG_RUNTIME_DIR; empty: no lock
};

struct InstanceClaim {
    enum class Outcome {
        First,      // we are the one: service answers later starts
        Shown,      // another one runs and was asked to show its window
        NoAnswer,   // another one holds the name or lock but did not answer
        Unchecked,  // neither a bus nor a runtime folder to tell by: run
    };
    Outcome outcome = Outcome::Unchecked;
    std::unique_ptr<Service> service;
    std::string message;  // one line for Shown and NoAnswer
};

InstanceClaim claim_instance(const InstanceOptions& options);

// The two ways, each on its own (claim_instance tries the bus first).
// The bus's Outcome::Unchecked: no session bus, or it would not give names.
InstanceClaim claim_bus_instance(const InstanceOptions& options);
InstanceClaim claim_lock_instance(const InstanceOptions& options);

}  // namespace osp::rt
