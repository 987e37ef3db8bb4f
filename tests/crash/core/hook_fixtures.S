# Small routines with awkward first bytes, to be hooked through trampolines. Each takes one
# integer argument (rdi) and returns a 64-bit value (rax).
        .intel_syntax noprefix
        .text

# 42 for 0, else x + 1: the je at offset 2 leaves the five bytes the jump overwrites.
        .globl  fx_short_jcc
        .globl  fx_short_jcc_zero
        .type   fx_short_jcc, @function
        .p2align 4
fx_short_jcc:
        test    edi, edi
        je      fx_short_jcc_zero
        lea     eax, [rdi + 1]
        ret
fx_short_jcc_zero:
        mov     eax, 42
        ret
        .size   fx_short_jcc, .-fx_short_jcc

# The quadword in fx_rip_data plus x, read RIP-relative in the first instruction.
        .globl  fx_rip_load
        .type   fx_rip_load, @function
        .p2align 4
fx_rip_load:
        mov     rax, qword ptr [rip + fx_rip_data]
        add     rax, rdi
        ret
        .size   fx_rip_load, .-fx_rip_load

# 0, in three bytes: too short for a five-byte jump.
        .globl  fx_too_short
        .type   fx_too_short, @function
        .p2align 4
fx_too_short:
        xor     eax, eax
        ret
        .size   fx_too_short, .-fx_too_short

# 2x + 1: a call in the first five bytes.
        .globl  fx_call_first
        .type   fx_call_first, @function
        .p2align 4
fx_call_first:
        call    fx_double
        add     eax, 1
        ret
        .size   fx_call_first, .-fx_call_first

        .globl  fx_double
        .type   fx_double, @function
        .p2align 4
fx_double:
        lea     eax, [rdi + rdi]
        ret
        .size   fx_double, .-fx_double

# 7 for x >= 10, else x: a jge with a 32-bit displacement after a three-byte compare.
        .globl  fx_near_jcc
        .globl  fx_near_jcc_big
        .type   fx_near_jcc, @function
        .p2align 4
fx_near_jcc:
        cmp     edi, 10
        {disp32} jge fx_near_jcc_big
        mov     eax, edi
        ret
fx_near_jcc_big:
        mov     eax, 7
        ret
        .size   fx_near_jcc, .-fx_near_jcc

# 3x + 5 for x != 0, else 77: fourteen bytes before the first return, for the absolute jump,
# with a je that leaves them.
        .globl  fx_long_prologue
        .type   fx_long_prologue, @function
        .p2align 4
fx_long_prologue:
        push    rbx
        mov     rbx, rdi
        test    rdi, rdi
        je      1f
        lea     rax, [rbx + rbx*2]
        add     rax, 5
        pop     rbx
        ret
1:
        mov     eax, 77
        pop     rbx
        ret
        .size   fx_long_prologue, .-fx_long_prologue

        .data
        .p2align 3
        .globl  fx_rip_data
fx_rip_data:
        .quad   0x1122334455667788

        .section .note.GNU-stack,"",@progbits
