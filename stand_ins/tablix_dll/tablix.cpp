// tablix.dll stand-in: lists the timetable files of an index file. The
// index is a text file of our own: one line per file, "path<TAB>first<TAB>second".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

struct file_node {
    file_node *next;
    char *path;
    unsigned first;
    int second;
};

}  // namespace

extern "C" {

// 0 and *list set (null for an index without files); 1 when the index
// cannot be read or holds a malformed line.
int __stdcall TxGetFileList(const char *index, file_node **list) {
    if (!index || !list) return 2;
    *list = nullptr;
    std::ifstream in(index, std::ios::binary);
    if (!in) return 1;
    file_node *head = nullptr, **tail = &head;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) {
            while (head) { file_node *n = head->next; std::free(head->path); std::free(head); head = n; }
            return 1;
        }
        file_node *node = static_cast<file_node *>(std::calloc(1, sizeof(file_node)));
        node->path = static_cast<char *>(std::malloc(a + 1));
        std::memcpy(node->path, line.data(), a);
        node->path[a] = '\0';
        node->first = static_cast<unsigned>(std::strtoul(line.c_str() + a + 1, nullptr, 10));
        node->second = static_cast<int>(std::strtol(line.c_str() + b + 1, nullptr, 10));
        *tail = node;
        tail = &node->next;
    }
    *list = head;
    return 0;
}

void __stdcall TxFreeFileList(file_node *list) {
    while (list) {
        file_node *next = list->next;
        std::free(list->path);
        std::free(list);
        list = next;
    }
}

}  // extern "C"
