/* Preloaded into a program under test: the file that SDL's disk audio driver plays into
 * (SDL_DISKAUDIOFILE) is opened unbuffered, so that each device buffer reaches the file at the
 * moment the driver "plays" it and a watcher sees it then, not a few buffers later. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef FILE* (*open_function)(const char*, const char*);

static FILE* open_unbuffered_if_disk_audio(const char* name, const char* path, const char* mode) {
    open_function real = (open_function)dlsym(RTLD_NEXT, name);
    if (real == NULL) return NULL;
    FILE* file = real(path, mode);
    const char* disk_file = getenv("SDL_DISKAUDIOFILE");
    if (file != NULL && disk_file != NULL && strcmp(path, disk_file) == 0) {
        setvbuf(file, NULL, _IONBF, 0);
    }
    return file;
}

FILE* fopen(const char* path, const char* mode) {
    return open_unbuffered_if_disk_audio("fopen", path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    return open_unbuffered_if_disk_audio("fopen64", path, mode);
}
