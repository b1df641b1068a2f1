// SPDX-License-Identifier: MIT
// The entry point the platform calls after loading libZelvora.so.
#include "Zelvora.h"

#include <osp/Base.h>
#include <osp/Collection.h>

// Turns the C arguments into a list of Strings, runs the application with it and returns the low
// 16 bits of the result.
extern "C" __attribute__((visibility("default"))) int OspMain(int argc, char* argv[]);

extern "C" int OspMain(int argc, char* argv[]) {
    auto* args = new Osp::Base::Collection::ArrayList();
    args->Construct(10);
    for (int i = 0; i < argc; ++i) {
        args->Add(new Osp::Base::String(argv[i]));
    }
    Osp::Base::result r = Osp::App::Application::Execute(Zelvora::CreateInstance, args, 1);
    // Passing true deletes the Strings as well; deleting the list alone would leave them
    // allocated.
    args->RemoveAll(true);
    delete args;
    return static_cast<int>(r & 0xFFFFu);
}
