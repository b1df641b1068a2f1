// SPDX-License-Identifier: MIT
// OspMain of the test application, packed the way platform entry points are.
#include "TestApp.h"

extern "C" __attribute__((visibility("default"))) int OspMain(int argc, char* argv[]) {
    auto* args = new Osp::Base::Collection::ArrayList();
    args->Construct(10);
    TestApp::Arguments().clear();
    for (int i = 0; i < argc; ++i) {
        args->Add(new Osp::Base::String(argv[i]));
        TestApp::Arguments().push_back(argv[i]);
    }
    Osp::Base::result r = Osp::App::Application::Execute(TestApp::CreateInstance, args, 1);
    args->RemoveAll(true);
    delete args;
    return int(r & 0xFFFF);
}
