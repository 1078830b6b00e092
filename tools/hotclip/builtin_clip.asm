; The clip that hotclip carries in its image. The " DB " lines are made from
; samples/hotclip.raw by rawtodb at build time and included here.
        section .rodata align=16
        global hotclip_builtin_clip
hotclip_builtin_clip:
%include "builtin_clip.db"

; The clip's bytes are data, never code: the program's stack stays non-executable.
        section .note.GNU-stack noalloc noexec nowrite progbits
