/* Entry stubs for the FFmpeg functions the program calls, so that FFmpeg's libraries (and the
   hundred-odd libraries they bring) are loaded by FFmpegLoader.cpp after start-up instead of before
   main. Each function jumps through its slot; a slot first points at a stub that waits for the
   load (FFmpegLoader.cpp fills every slot with the library's address) and then jumps on. The
   stubs keep every argument register, so any signature (variadic ones too) passes through.
   libavfilter's functions wait for a load of their own (it brings some thirty libraries more). */

    .text

/* r11 holds the slot. Saves the argument registers (rax: vector count of variadic calls), waits
   for the load (ensure: the loader's function for the slot's library), restores them and jumps to
   the function with the caller's stack as it was. */
.macro PLENDO_RESOLVER resolver, ensure
    .p2align 4
    .type \resolver, @function
\resolver:
    push %rbp
    mov %rsp, %rbp
    push %r11
    push %rax
    push %rdi
    push %rsi
    push %rdx
    push %rcx
    push %r8
    push %r9
    sub $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    call \ensure
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    add $128, %rsp
    pop %r9
    pop %r8
    pop %rcx
    pop %rdx
    pop %rsi
    pop %rdi
    pop %rax
    pop %r11
    pop %rbp
    jmp *(%r11)
    .size \resolver, .-\resolver
.endm

    .text
    PLENDO_RESOLVER plendo_ffmpeg_resolve, plendo_ffmpeg_ensure_loaded
    PLENDO_RESOLVER plendo_ffmpeg_resolve_filters, plendo_ffmpeg_ensure_filters_loaded

#define PLENDO_FFMPEG_STUB(name, resolver)                         \
    .text;                                                         \
    .p2align 4;                                                    \
    .globl name;                                                   \
    .type name, @function;                                         \
name:                                                              \
    jmp *plendo_ffslot_##name(%rip);                               \
.Lwait_##name:                                                     \
    lea plendo_ffslot_##name(%rip), %r11;                          \
    jmp resolver;                                                  \
    .size name, .-name;                                            \
    .data;                                                         \
    .p2align 3;                                                    \
    .globl plendo_ffslot_##name;                                   \
    .hidden plendo_ffslot_##name;                                  \
plendo_ffslot_##name:                                              \
    .quad .Lwait_##name;
#define PLENDO_FFMPEG_ENTRY(name) PLENDO_FFMPEG_STUB(name, plendo_ffmpeg_resolve)
#define PLENDO_FFMPEG_FILTER_ENTRY(name) PLENDO_FFMPEG_STUB(name, plendo_ffmpeg_resolve_filters)

#include "FFmpegEntries.h"

    .section .note.GNU-stack, "", @progbits
