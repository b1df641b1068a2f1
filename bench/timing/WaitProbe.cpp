// SPDX-License-Identifier: MIT
// Waits 5 s at a time, forever, on descriptors like those an idle zelvora
// waits on (an eventfd, two inotify descriptors on FOLDER, a memory
// pressure trigger where the kernel gives one), with poll(2) or with an
// epoll set; bench/wait_cost.sh counts what each wake costs the kernel.
// Figures, not a test.
// Usage: wait_probe poll|epoll|none FOLDER
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wait_probe poll|epoll|none FOLDER\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::vector<pollfd> fds;
    fds.push_back({eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), POLLIN, 0});
    int folder = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(folder, argv[2], IN_MODIFY | IN_CLOSE_WRITE);
    fds.push_back({folder, POLLIN, 0});
    int psi = open("/proc/pressure/memory", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    const char trigger[] = "some 150000 2000000";
    if (psi >= 0 && write(psi, trigger, sizeof trigger) >= 0)
        fds.push_back({psi, POLLPRI, 0});
    else
        std::fprintf(stderr, "wait_probe: no memory pressure trigger: %s\n", std::strerror(errno));
    int entries = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(entries, argv[2], IN_CREATE | IN_DELETE | IN_MOVE);
    fds.push_back({entries, POLLIN, 0});
    int set = epoll_create1(EPOLL_CLOEXEC);
    for (const pollfd& p : fds) {
        epoll_event e{};
        e.events = p.events == POLLPRI ? EPOLLPRI : EPOLLIN;
        e.data.fd = p.fd;
        epoll_ctl(set, EPOLL_CTL_ADD, p.fd, &e);
    }
    for (;;) {
        if (mode == "poll") {
            poll(fds.data(), fds.size(), 5000);
        } else if (mode == "epoll") {
            epoll_event ready[8];
            epoll_wait(set, ready, 8, 5000);
        } else {
            poll(nullptr, 0, 5000);
        }
    }
}
