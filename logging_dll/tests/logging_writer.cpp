// Helper of the two-process test: logs through its own core into a shared
// file, in step with the test through named events.
//   logging_writer PATH APPEND TAG PRE_LINES LINES READY_EVENT GO_EVENT [ROTATION_SIZE ROTATION_COUNT]
// Also: logging_writer abandon MUTEX_NAME (takes the mutex and ends holding it).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logging.h"

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "abandon") == 0) {
        HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, argv[2]);
        if (!m || WaitForSingleObject(m, 10000) != WAIT_OBJECT_0) return 3;
        ExitProcess(0);  // ends holding it: the mutex is abandoned
    }
    if (argc != 8 && argc != 10) {
        std::fprintf(stderr, "usage: logging_writer PATH APPEND TAG PRE_LINES LINES READY_EVENT GO_EVENT\n");
        return 2;
    }
    const char *tag = argv[3];
    int pre = std::atoi(argv[4]), lines = std::atoi(argv[5]);
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[6]);
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, argv[7]);
    if (!ready || !go) return 4;

    logcoreheader *core = nullptr;
    logstreamheader *stream = nullptr;
    if (logging_initialize(&core) != 0 || logging_create_file_stream(argv[1], std::atoi(argv[2]), &stream) != 0)
        return 5;
    logging_set_format(stream, "${pid} ${message}");
    if (argc == 10) {
        logging_set_rotation_count(stream, std::strtoull(argv[9], nullptr, 10));
        logging_set_rotation_by_size(stream, std::strtoull(argv[8], nullptr, 10));
    }
    if (logging_attach_stream(core, stream) < 0) return 6;

    for (int i = 0; i < pre; ++i) logging_info(core, "%s pre %d", tag, i);
    logging_flush(core);
    SetEvent(ready);
    if (WaitForSingleObject(go, 60000) != WAIT_OBJECT_0) return 7;
    // About 80 bytes a line.
    const std::string padding(56, 'x');
    for (int i = 0; i < lines; ++i) logging_info(core, "%s %d %s", tag, i, padding.c_str());
    logging_terminate(core);
    return 0;
}
