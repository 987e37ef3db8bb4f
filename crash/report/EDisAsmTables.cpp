// Template tables of the x86 disassembler: every opcode and its text template.
// Template language (expanded by EDisAsm.cpp): the mnemonic, then operands separated by ",".
//   #X<size>  operand: A far address, C control reg, D debug reg, E ModRM reg/memory,
//             G reg field, I immediate, J relative target (+j jump, +c call), K x87 st(rm),
//             M memory only, O absolute offset, P MMX reg, Q MMX reg/memory, R reg from r/m,
//             S segment reg, U XMM reg from r/m, V XMM reg field, W XMM reg/memory,
//             Z reg from the low opcode bits.
//             Sizes: b byte, w word, d dword, q qword, t ten bytes, x 16 bytes, p pointer,
//             v operand size, s stack size, y dword or qword (REX.W), bs byte sign-extended.
//   @eax      the accumulator at the operand size     @m   size word of the next operand
//   @o{a|b|c} form by operand size 2|4|8              @a{a|b|c} form by address size 2|4|8
//   @x{a|b}   form by ModRM mod (memory|register)
//   @c2       continue in the two-byte table          @ca..@ch  the x87 table of D8..DF
//   @g<l>     group <l> by the reg field              @h<n>     suffix set <n> by the reg field
//   @pc @pd @pe @pf @pg @ps  segment prefixes         @so @sa   operand/address-size prefixes
//   %c        an opcode without an instruction
// The 64-bit maps add (kPrefixGroups and kRows below):
//   #B mask register or memory from r/m   #H register VEX.vvvv names   #N bound register (reg)
//   #T bound register or memory (r/m)     #X mask register (reg)       #Y XMM/YMM in imm8[7:4]
//   sizes: x follows VEX.L (XMM or YMM), o always XMM, r address size, bk byte sign-extended to
//   the stack size, c and l an immediate that is a comparison predicate or carry-less product
//   halves, written where the mnemonic has "%"; #Hm a mask register
//   @G<l>     prefix group <l> by the reg field   @R{a|..|h} form by the reg field
//   @L{a|b}   form by VEX.L                       @W{a|b}    form by REX.W or VEX.W
//   @r{a|b}   b for a RIP-relative operand        @P{a|b}    b under a 66, F2 or F3 prefix
// Tables are data only; the x87 table holds 8 memory forms (by reg) and 64 register forms
// (by the low six ModRM bits) per escape byte.
#include "crash/report/EDisAsmTables.h"

#include <unordered_map>

namespace veldorin::crash::disasm {

// Indexed by the first opcode byte after any prefixes, each entry is either a whole template or a
// redirect. Prefix bytes carry @pc..@pg, @ps, @so and @sa. F0, F2 and F3 appear as the plain
// mnemonics lock, repne and rep. 0F, D8..DF and the @g entries hand decoding on to kTwoByte, kX87
// and kGroups. Worked case: bytes 80 F8 05 select "@ga@m#Eb,#Ib". ModRM F8 has mod 3, reg 7 and
// r/m 0, so group a supplies "cmp     ", the operand is register 0, and the immediate is 05. @o
// entries such as 98 pick cbw, cwde or cdqe by operand size 2, 4 or 8.
extern const std::array<const char*, 256> kOneByte = {
    "add     #Eb,#Gb", "add     #Ev,#Gv", "add     #Gb,#Eb", "add     #Gv,#Ev",  // 00
    "add     al,#Ib", "add     @eax,#Iv", "push    es", "pop     es",  // 04
    "or      #Eb,#Gb", "or      #Ev,#Gv", "or      #Gb,#Eb", "or      #Gv,#Ev",  // 08
    "or      al,#Ib", "or      @eax,#Iv", "push    cs", "@c2",  // 0C
    "adc     #Eb,#Gb", "adc     #Ev,#Gv", "adc     #Gb,#Eb", "adc     #Gv,#Ev",  // 10
    "adc     al,#Ib", "adc     @eax,#Iv", "push    ss", "pop     ss",  // 14
    "sbb     #Eb,#Gb", "sbb     #Ev,#Gv", "sbb     #Gb,#Eb", "sbb     #Gv,#Ev",  // 18
    "sbb     al,#Ib", "sbb     @eax,#Iv", "push    ds", "pop     ds",  // 1C
    "and     #Eb,#Gb", "and     #Ev,#Gv", "and     #Gb,#Eb", "and     #Gv,#Ev",  // 20
    "and     al,#Ib", "and     @eax,#Iv", "@pe", "daa",  // 24
    "sub     #Eb,#Gb", "sub     #Ev,#Gv", "sub     #Gb,#Eb", "sub     #Gv,#Ev",  // 28
    "sub     al,#Ib", "sub     @eax,#Iv", "@pc", "das",  // 2C
    "xor     #Eb,#Gb", "xor     #Ev,#Gv", "xor     #Gb,#Eb", "xor     #Gv,#Ev",  // 30
    "xor     al,#Ib", "xor     @eax,#Iv", "@ps", "aaa",  // 34
    "cmp     #Eb,#Gb", "cmp     #Ev,#Gv", "cmp     #Gb,#Eb", "cmp     #Gv,#Ev",  // 38
    "cmp     al,#Ib", "cmp     @eax,#Iv", "@pd", "aas",  // 3C
    "inc     #Zv", "inc     #Zv", "inc     #Zv", "inc     #Zv",  // 40
    "inc     #Zv", "inc     #Zv", "inc     #Zv", "inc     #Zv",  // 44
    "dec     #Zv", "dec     #Zv", "dec     #Zv", "dec     #Zv",  // 48
    "dec     #Zv", "dec     #Zv", "dec     #Zv", "dec     #Zv",  // 4C
    "push    #Zs", "push    #Zs", "push    #Zs", "push    #Zs",  // 50
    "push    #Zs", "push    #Zs", "push    #Zs", "push    #Zs",  // 54
    "pop     #Zs", "pop     #Zs", "pop     #Zs", "pop     #Zs",  // 58
    "pop     #Zs", "pop     #Zs", "pop     #Zs", "pop     #Zs",  // 5C
    "@o{pushaw|pusha|pusha}", "@o{popaw|popa|popa}", "bound   #Gv,#Ma", "arpl    #Ew,#Gw",  // 60
    "@pf", "@pg", "@so", "@sa",  // 64
    "push    #Is", "imul    #Gv,#Ev,#Iv", "push    #Ibs", "imul    #Gv,#Ev,#Ibs",  // 68
    "insb", "@o{insw|insd|insd}", "outsb", "@o{outsw|outsd|outsd}",  // 6C
    "jo      #Jbj", "jno     #Jbj", "jb      #Jbj", "jae     #Jbj",  // 70
    "je      #Jbj", "jne     #Jbj", "jbe     #Jbj", "ja      #Jbj",  // 74
    "js      #Jbj", "jns     #Jbj", "jp      #Jbj", "jnp     #Jbj",  // 78
    "jl      #Jbj", "jge     #Jbj", "jle     #Jbj", "jg      #Jbj",  // 7C
    "@ga@m#Eb,#Ib", "@ga@m#Ev,#Iv", "@ga@m#Eb,#Ib", "@ga@m#Ev,#Ibs",  // 80
    "test    #Eb,#Gb", "test    #Ev,#Gv", "xchg    #Eb,#Gb", "xchg    #Ev,#Gv",  // 84
    "mov     #Eb,#Gb", "mov     #Ev,#Gv", "mov     #Gb,#Eb", "mov     #Gv,#Ev",  // 88
    "mov     #Ev,#Sw", "lea     #Gv,#M", "mov     #Sw,#Ev", "@gj@m#Es",  // 8C
    "nop", "xchg    #Zv,@eax", "xchg    #Zv,@eax", "xchg    #Zv,@eax",  // 90
    "xchg    #Zv,@eax", "xchg    #Zv,@eax", "xchg    #Zv,@eax", "xchg    #Zv,@eax",  // 94
    "@o{cbw|cwde|cdqe}", "@o{cwd|cdq|cqo}", "call    #Ap", "wait",  // 98
    "@o{pushfw|pushf|pushf}", "@o{popfw|popf|popf}", "sahf", "lahf",  // 9C
    "mov     al,#Ob", "mov     @eax,#Ov", "mov     #Ob,al", "mov     #Ov,@eax",  // A0
    "movsb", "@o{movsw|movsd|movsq}", "cmpsb", "@o{cmpsw|cmpsd|cmpsq}",  // A4
    "test    al,#Ib", "test    @eax,#Iv", "stosb", "@o{stosw|stosd|stosq}",  // A8
    "lodsb", "@o{lodsw|lodsd|lodsq}", "scasb", "@o{scasw|scasd|scasq}",  // AC
    "mov     #Zb,#Ib", "mov     #Zb,#Ib", "mov     #Zb,#Ib", "mov     #Zb,#Ib",  // B0
    "mov     #Zb,#Ib", "mov     #Zb,#Ib", "mov     #Zb,#Ib", "mov     #Zb,#Ib",  // B4
    "mov     #Zv,#Iy", "mov     #Zv,#Iy", "mov     #Zv,#Iy", "mov     #Zv,#Iy",  // B8
    "mov     #Zv,#Iy", "mov     #Zv,#Iy", "mov     #Zv,#Iy", "mov     #Zv,#Iy",  // BC
    "@gb@m#Eb,#Ib", "@gb@m#Ev,#Ib", "ret     #Iw", "ret",  // C0
    "les     #Gv,#Mp", "lds     #Gv,#Mp", "mov     @m#Eb,#Ib", "mov     @m#Ev,#Iv",  // C4
    "enter   #Iw,#Ib", "leave", "retf    #Iw", "retf",  // C8
    "int3", "int     #Ib", "into", "@o{iretw|iret|iretq}",  // CC
    "@gb@m#Eb,1", "@gb@m#Ev,1", "@gb@m#Eb,cl", "@gb@m#Ev,cl",  // D0
    "aam     #Ib", "aad     #Ib", "%c", "xlat",  // D4
    "@ca", "@cb", "@cc", "@cd",  // D8
    "@ce", "@cf", "@cg", "@ch",  // DC
    "loopne  #Jbj", "loope   #Jbj", "loop    #Jbj", "@a{jcxz|jecxz|jrcxz} #Jbj",  // E0
    "in      al,#Ib", "in      @eax,#Ib", "out     #Ib,al", "out     #Ib,@eax",  // E4
    "call    #Jvc", "jmp     #Jvj", "jmp     #Ap", "jmp     #Jbj",  // E8
    "in      al,dx", "in      @eax,dx", "out     dx,al", "out     dx,@eax",  // EC
    "lock", "%c", "repne", "rep",  // F0
    "hlt", "cmc", "@gc@m#Eb@h1", "@gc@m#Ev@h2",  // F4
    "clc", "stc", "cli", "sti",  // F8
    "cld", "std", "@gd@m#Eb", "@ge@h4",  // FC
};

// Templates for the byte that follows 0F, written without a mandatory prefix; "%c" marks a code
// with no instruction here. Rows 60..7F and D0..FF use MMX operands (#P, #Q), while their
// 66-selected XMM forms sit at the same index in kPrefix66. For example, 0F 6F gives movq on MMX
// registers, kPrefix66 gives movdqa and kPrefixF3 gives movdqu. Indexes 38 and 3A hold "%c" here,
// because the three-byte maps live in kRows under Three38 and Three3A. The register forms of 0F 01
// live there under Ext01, keyed by the whole ModRM byte (0F 01 D0 is xgetbv).
extern const std::array<const char*, 256> kTwoByte = {
    "@gf", "@gg", "lar     #Gv,#Ev", "lsl     #Gv,#Ev",  // 00
    "%c", "syscall", "clts", "sysret",  // 04
    "invd", "wbinvd", "%c", "ud2",  // 08
    "%c", "@gl#M", "%c", "%c",  // 0C
    "movups  #Vx,#Wx", "movups  #Wx,#Vx", "@x{movlps|movhlps} #Vx,#Wq", "movlps  #Mq,#Vx",  // 10
    "unpcklps #Vx,#Wx", "unpckhps #Vx,#Wx", "@x{movhps|movlhps} #Vx,#Wq", "movhps  #Mq,#Vx",  // 14
    "@gk#M", "nop     @m#Ev", "nop     @m#Ev", "nop     @m#Ev",  // 18
    "%c", "nop     @m#Ev", "nop     @m#Ev", "nop     @m#Ev",  // 1C
    "mov     #Rd,#Cd", "mov     #Rd,#Dd", "mov     #Cd,#Rd", "mov     #Dd,#Rd",  // 20
    "%c", "%c", "%c", "%c",  // 24
    "movaps  #Vx,#Wx", "movaps  #Wx,#Vx", "%c", "%c",  // 28
    "%c", "%c", "ucomiss #Vx,#Wd", "comiss  #Vx,#Wd",  // 2C
    "wrmsr", "rdtsc", "rdmsr", "rdpmc",  // 30
    "sysenter", "sysexit", "%c", "%c",  // 34
    "%c", "%c", "%c", "%c",  // 38
    "%c", "%c", "%c", "%c",  // 3C
    "cmovo   #Gv,#Ev", "cmovno  #Gv,#Ev", "cmovb   #Gv,#Ev", "cmovae  #Gv,#Ev",  // 40
    "cmove   #Gv,#Ev", "cmovne  #Gv,#Ev", "cmovbe  #Gv,#Ev", "cmova   #Gv,#Ev",  // 44
    "cmovs   #Gv,#Ev", "cmovns  #Gv,#Ev", "cmovp   #Gv,#Ev", "cmovnp  #Gv,#Ev",  // 48
    "cmovl   #Gv,#Ev", "cmovge  #Gv,#Ev", "cmovle  #Gv,#Ev", "cmovg   #Gv,#Ev",  // 4C
    "movmskps #Gy,#Ux", "sqrtps  #Vx,#Wx", "%c", "%c",  // 50
    "andps   #Vx,#Wx", "andnps  #Vx,#Wx", "orps    #Vx,#Wx", "xorps   #Vx,#Wx",  // 54
    "addps   #Vx,#Wx", "mulps   #Vx,#Wx", "cvtps2pd #Vx,#Wq", "cvtdq2ps #Vx,#Wx",  // 58
    "subps   #Vx,#Wx", "minps   #Vx,#Wx", "divps   #Vx,#Wx", "maxps   #Vx,#Wx",  // 5C
    "punpcklbw#Pq,#Qq", "punpcklwd#Pq,#Qq", "punpckldq#Pq,#Qq", "packsswb#Pq,#Qq",  // 60
    "pcmpgtb #Pq,#Qq", "pcmpgtw #Pq,#Qq", "pcmpgtd #Pq,#Qq", "packuswb#Pq,#Qq",  // 64
    "punpckhbw#Pq,#Qq", "punpckhwd#Pq,#Qq", "punpckhdq#Pq,#Qq", "packssdw#Pq,#Qq",  // 68
    "%c", "%c", "@o{movd|movd|movq} #Pq,#Ey", "movq    #Pq,#Qq",  // 6C
    "%c", "%c", "%c", "%c",  // 70
    "pcmpeqb #Pq,#Qq", "pcmpeqw #Pq,#Qq", "pcmpeqd #Pq,#Qq", "emms",  // 74
    "%c", "%c", "%c", "%c",  // 78
    "%c", "%c", "@o{movd|movd|movq} #Ey,#Pq", "movq    #Qq,#Pq",  // 7C
    "jo      #Jvj", "jno     #Jvj", "jb      #Jvj", "jae     #Jvj",  // 80
    "je      #Jvj", "jne     #Jvj", "jbe     #Jvj", "ja      #Jvj",  // 84
    "js      #Jvj", "jns     #Jvj", "jp      #Jvj", "jnp     #Jvj",  // 88
    "jl      #Jvj", "jge     #Jvj", "jle     #Jvj", "jg      #Jvj",  // 8C
    "seto    #Eb", "setno   #Eb", "setb    #Eb", "setae   #Eb",  // 90
    "sete    #Eb", "setne   #Eb", "setbe   #Eb", "seta    #Eb",  // 94
    "sets    #Eb", "setns   #Eb", "setp    #Eb", "setnp   #Eb",  // 98
    "setl    #Eb", "setge   #Eb", "setle   #Eb", "setg    #Eb",  // 9C
    "push    fs", "pop     fs", "cpuid", "bt      #Ev,#Gv",  // A0
    "shld    #Ev,#Gv,#Ib", "shld    #Ev,#Gv,cl", "%c", "%c",  // A4
    "push    gs", "pop     gs", "rsm", "bts     #Ev,#Gv",  // A8
    "shrd    #Ev,#Gv,#Ib", "shrd    #Ev,#Gv,cl", "@gm", "imul    #Gv,#Ev",  // AC
    "cmpxchg #Eb,#Gb", "cmpxchg #Ev,#Gv", "lss     #Gv,#Mp", "btr     #Ev,#Gv",  // B0
    "lfs     #Gv,#Mp", "lgs     #Gv,#Mp", "movzx   #Gv,@m#Eb", "movzx   #Gv,@m#Ew",  // B4
    "%c", "%c", "@gh@m#Ev,#Ib", "btc     #Ev,#Gv",  // B8
    "bsf     #Gv,#Ev", "bsr     #Gv,#Ev", "movsx   #Gv,@m#Eb", "movsx   #Gv,@m#Ew",  // BC
    "xadd    #Eb,#Gb", "xadd    #Ev,#Gv", "cmpps   #Vx,#Wx,#Ib", "movnti  #My,#Gy",  // C0
    "%c", "%c", "shufps  #Vx,#Wx,#Ib", "@gi",  // C4
    "bswap   #Zv", "bswap   #Zv", "bswap   #Zv", "bswap   #Zv",  // C8
    "bswap   #Zv", "bswap   #Zv", "bswap   #Zv", "bswap   #Zv",  // CC
    "%c", "psrlw   #Pq,#Qq", "psrld   #Pq,#Qq", "psrlq   #Pq,#Qq",  // D0
    "%c", "pmullw  #Pq,#Qq", "%c", "%c",  // D4
    "psubusb #Pq,#Qq", "psubusw #Pq,#Qq", "%c", "pand    #Pq,#Qq",  // D8
    "paddusb #Pq,#Qq", "paddusw #Pq,#Qq", "%c", "pandn   #Pq,#Qq",  // DC
    "%c", "psraw   #Pq,#Qq", "psrad   #Pq,#Qq", "%c",  // E0
    "%c", "pmulhw  #Pq,#Qq", "%c", "%c",  // E4
    "psubsb  #Pq,#Qq", "psubsw  #Pq,#Qq", "%c", "por     #Pq,#Qq",  // E8
    "paddsb  #Pq,#Qq", "paddsw  #Pq,#Qq", "%c", "pxor    #Pq,#Qq",  // EC
    "%c", "psllw   #Pq,#Qq", "pslld   #Pq,#Qq", "psllq   #Pq,#Qq",  // F0
    "%c", "pmaddwd #Pq,#Qq", "%c", "%c",  // F4
    "psubb   #Pq,#Qq", "psubw   #Pq,#Qq", "psubd   #Pq,#Qq", "%c",  // F8
    "paddb   #Pq,#Qq", "paddw   #Pq,#Qq", "paddd   #Pq,#Qq", "%c",  // FC
};

// Two-byte templates selected by a 66 prefix and indexed like kTwoByte; nullptr marks an opcode
// with no 66 form in this table. In these forms 66 picks the instruction rather than a 16-bit
// operand size, which is why the packed-double and XMM integer forms are here. Templates with "%"
// and a #Ic operand, such as "cmp%pd" at C2, take the comparison predicate from the trailing
// immediate byte and write it where the "%" stands. Entries 71..73 go through groups n, o and p to
// pick the shift by ModRM reg; for example, 66 0F 73 with reg 7 gives pslldq.
extern const std::array<const char*, 256> kPrefix66 = {
    nullptr, nullptr, nullptr, nullptr,  // 00
    nullptr, nullptr, nullptr, nullptr,  // 04
    nullptr, nullptr, nullptr, nullptr,  // 08
    nullptr, nullptr, nullptr, nullptr,  // 0C
    "movupd  #Vx,#Wx", "movupd  #Wx,#Vx", "movlpd  #Vx,#Mq", "movlpd  #Mq,#Vx",  // 10
    "unpcklpd #Vx,#Wx", "unpckhpd #Vx,#Wx", "movhpd  #Vx,#Mq", "movhpd  #Mq,#Vx",  // 14
    nullptr, nullptr, nullptr, nullptr,  // 18
    nullptr, nullptr, nullptr, nullptr,  // 1C
    nullptr, nullptr, nullptr, nullptr,  // 20
    nullptr, nullptr, nullptr, nullptr,  // 24
    "movapd  #Vx,#Wx", "movapd  #Wx,#Vx", nullptr, nullptr,  // 28
    nullptr, nullptr, "ucomisd #Vx,#Wq", "comisd  #Vx,#Wq",  // 2C
    nullptr, nullptr, nullptr, nullptr,  // 30
    nullptr, nullptr, nullptr, nullptr,  // 34
    nullptr, nullptr, nullptr, nullptr,  // 38
    nullptr, nullptr, nullptr, nullptr,  // 3C
    nullptr, nullptr, nullptr, nullptr,  // 40
    nullptr, nullptr, nullptr, nullptr,  // 44
    nullptr, nullptr, nullptr, nullptr,  // 48
    nullptr, nullptr, nullptr, nullptr,  // 4C
    "movmskpd #Gy,#Ux", "sqrtpd  #Vx,#Wx", nullptr, nullptr,  // 50
    "andpd   #Vx,#Wx", "andnpd  #Vx,#Wx", "orpd    #Vx,#Wx", "xorpd   #Vx,#Wx",  // 54
    "addpd   #Vx,#Wx", "mulpd   #Vx,#Wx", "cvtpd2ps #Vx,#Wx", "cvtps2dq #Vx,#Wx",  // 58
    "subpd   #Vx,#Wx", "minpd   #Vx,#Wx", "divpd   #Vx,#Wx", "maxpd   #Vx,#Wx",  // 5C
    "punpcklbw#Vx,#Wx", "punpcklwd#Vx,#Wx", "punpckldq#Vx,#Wx", "packsswb#Vx,#Wx",  // 60
    "pcmpgtb #Vx,#Wx", "pcmpgtw #Vx,#Wx", "pcmpgtd #Vx,#Wx", "packuswb#Vx,#Wx",  // 64
    "punpckhbw#Vx,#Wx", "punpckhwd#Vx,#Wx", "punpckhdq#Vx,#Wx", "packssdw#Vx,#Wx",  // 68
    "punpcklqdq #Vx,#Wx", "punpckhqdq #Vx,#Wx", "@o{movd|movd|movq} #Vx,#Ey", "movdqa  #Vx,#Wx",  // 6C
    "pshufd  #Vx,#Wx,#Ib", "@gn#Ux,#Ib", "@go#Ux,#Ib", "@gp#Ux,#Ib",  // 70
    "pcmpeqb #Vx,#Wx", "pcmpeqw #Vx,#Wx", "pcmpeqd #Vx,#Wx", nullptr,  // 74
    nullptr, nullptr, nullptr, nullptr,  // 78
    nullptr, nullptr, "@o{movd|movd|movq} #Ey,#Vx", "movdqa  #Wx,#Vx",  // 7C
    nullptr, nullptr, nullptr, nullptr,  // 80
    nullptr, nullptr, nullptr, nullptr,  // 84
    nullptr, nullptr, nullptr, nullptr,  // 88
    nullptr, nullptr, nullptr, nullptr,  // 8C
    nullptr, nullptr, nullptr, nullptr,  // 90
    nullptr, nullptr, nullptr, nullptr,  // 94
    nullptr, nullptr, nullptr, nullptr,  // 98
    nullptr, nullptr, nullptr, nullptr,  // 9C
    nullptr, nullptr, nullptr, nullptr,  // A0
    nullptr, nullptr, nullptr, nullptr,  // A4
    nullptr, nullptr, nullptr, nullptr,  // A8
    nullptr, nullptr, nullptr, nullptr,  // AC
    nullptr, nullptr, nullptr, nullptr,  // B0
    nullptr, nullptr, nullptr, nullptr,  // B4
    nullptr, nullptr, nullptr, nullptr,  // B8
    nullptr, nullptr, nullptr, nullptr,  // BC
    nullptr, nullptr, "cmp%pd   #Vx,#Wx,#Ic", nullptr,  // C0
    nullptr, nullptr, "shufpd  #Vx,#Wx,#Ib", nullptr,  // C4
    nullptr, nullptr, nullptr, nullptr,  // C8
    nullptr, nullptr, nullptr, nullptr,  // CC
    nullptr, "psrlw   #Vx,#Wx", "psrld   #Vx,#Wx", "psrlq   #Vx,#Wx",  // D0
    "paddq   #Vx,#Wx", "pmullw  #Vx,#Wx", "movq    #Wq,#Vx", "pmovmskb #Gy,#Ux",  // D4
    "psubusb #Vx,#Wx", "psubusw #Vx,#Wx", "pminub  #Vx,#Wx", "pand    #Vx,#Wx",  // D8
    "paddusb #Vx,#Wx", "paddusw #Vx,#Wx", "pmaxub  #Vx,#Wx", "pandn   #Vx,#Wx",  // DC
    "pavgb   #Vx,#Wx", "psraw   #Vx,#Wx", "psrad   #Vx,#Wx", "pavgw   #Vx,#Wx",  // E0
    "pmulhuw #Vx,#Wx", "pmulhw  #Vx,#Wx", "cvttpd2dq #Vx,#Wx", "movntdq #Mx,#Vx",  // E4
    "psubsb  #Vx,#Wx", "psubsw  #Vx,#Wx", "pminsw  #Vx,#Wx", "por     #Vx,#Wx",  // E8
    "paddsb  #Vx,#Wx", "paddsw  #Vx,#Wx", "pmaxsw  #Vx,#Wx", "pxor    #Vx,#Wx",  // EC
    nullptr, "psllw   #Vx,#Wx", "pslld   #Vx,#Wx", "psllq   #Vx,#Wx",  // F0
    "pmuludq #Vx,#Wx", "pmaddwd #Vx,#Wx", "psadbw  #Vx,#Wx", nullptr,  // F4
    "psubb   #Vx,#Wx", "psubw   #Vx,#Wx", "psubd   #Vx,#Wx", "psubq   #Vx,#Wx",  // F8
    "paddb   #Vx,#Wx", "paddw   #Vx,#Wx", "paddd   #Vx,#Wx", nullptr,  // FC
};

// F3-selected two-byte templates, indexed like kTwoByte, with nullptr where F3 adds nothing.
// Scalar single-precision forms take a dword memory operand (#Wd). For example, F3 0F 58 is addss
// reading 4 bytes, where 0F 58 in kTwoByte is addps over 16 bytes. B8, BC and BD give popcnt,
// tzcnt and lzcnt on general registers. At 2A, @m comes before #Ey because with a memory source
// only the size word shows whether 4 or 8 bytes are converted.
extern const std::array<const char*, 256> kPrefixF3 = {
    nullptr, nullptr, nullptr, nullptr,  // 00
    nullptr, nullptr, nullptr, nullptr,  // 04
    nullptr, nullptr, nullptr, nullptr,  // 08
    nullptr, nullptr, nullptr, nullptr,  // 0C
    "movss   #Vx,#Wd", "movss   #Wd,#Vx", nullptr, nullptr,  // 10
    nullptr, nullptr, nullptr, nullptr,  // 14
    nullptr, nullptr, nullptr, nullptr,  // 18
    nullptr, nullptr, nullptr, nullptr,  // 1C
    nullptr, nullptr, nullptr, nullptr,  // 20
    nullptr, nullptr, nullptr, nullptr,  // 24
    nullptr, nullptr, "cvtsi2ss #Vx,@m#Ey", nullptr,  // 28
    "cvttss2si #Gy,#Wd", "cvtss2si #Gy,#Wd", nullptr, nullptr,  // 2C
    nullptr, nullptr, nullptr, nullptr,  // 30
    nullptr, nullptr, nullptr, nullptr,  // 34
    nullptr, nullptr, nullptr, nullptr,  // 38
    nullptr, nullptr, nullptr, nullptr,  // 3C
    nullptr, nullptr, nullptr, nullptr,  // 40
    nullptr, nullptr, nullptr, nullptr,  // 44
    nullptr, nullptr, nullptr, nullptr,  // 48
    nullptr, nullptr, nullptr, nullptr,  // 4C
    nullptr, "sqrtss  #Vx,#Wd", nullptr, nullptr,  // 50
    nullptr, nullptr, nullptr, nullptr,  // 54
    "addss   #Vx,#Wd", "mulss   #Vx,#Wd", "cvtss2sd #Vx,#Wd", "cvttps2dq #Vx,#Wx",  // 58
    "subss   #Vx,#Wd", "minss   #Vx,#Wd", "divss   #Vx,#Wd", "maxss   #Vx,#Wd",  // 5C
    nullptr, nullptr, nullptr, nullptr,  // 60
    nullptr, nullptr, nullptr, nullptr,  // 64
    nullptr, nullptr, nullptr, nullptr,  // 68
    nullptr, nullptr, nullptr, "movdqu  #Vx,#Wx",  // 6C
    "pshufhw #Vx,#Wx,#Ib", nullptr, nullptr, nullptr,  // 70
    nullptr, nullptr, nullptr, nullptr,  // 74
    nullptr, nullptr, nullptr, nullptr,  // 78
    nullptr, nullptr, "movq    #Vx,#Wq", "movdqu  #Wx,#Vx",  // 7C
    nullptr, nullptr, nullptr, nullptr,  // 80
    nullptr, nullptr, nullptr, nullptr,  // 84
    nullptr, nullptr, nullptr, nullptr,  // 88
    nullptr, nullptr, nullptr, nullptr,  // 8C
    nullptr, nullptr, nullptr, nullptr,  // 90
    nullptr, nullptr, nullptr, nullptr,  // 94
    nullptr, nullptr, nullptr, nullptr,  // 98
    nullptr, nullptr, nullptr, nullptr,  // 9C
    nullptr, nullptr, nullptr, nullptr,  // A0
    nullptr, nullptr, nullptr, nullptr,  // A4
    nullptr, nullptr, nullptr, nullptr,  // A8
    nullptr, nullptr, nullptr, nullptr,  // AC
    nullptr, nullptr, nullptr, nullptr,  // B0
    nullptr, nullptr, nullptr, nullptr,  // B4
    "popcnt  #Gv,#Ev", nullptr, nullptr, nullptr,  // B8
    "tzcnt   #Gv,#Ev", "lzcnt   #Gv,#Ev", nullptr, nullptr,  // BC
    nullptr, nullptr, "cmp%ss   #Vx,#Wd,#Ic", nullptr,  // C0
    nullptr, nullptr, nullptr, nullptr,  // C4
    nullptr, nullptr, nullptr, nullptr,  // C8
    nullptr, nullptr, nullptr, nullptr,  // CC
    nullptr, nullptr, nullptr, nullptr,  // D0
    nullptr, nullptr, nullptr, nullptr,  // D4
    nullptr, nullptr, nullptr, nullptr,  // D8
    nullptr, nullptr, nullptr, nullptr,  // DC
    nullptr, nullptr, nullptr, nullptr,  // E0
    nullptr, nullptr, "cvtdq2pd #Vx,#Wq", nullptr,  // E4
    nullptr, nullptr, nullptr, nullptr,  // E8
    nullptr, nullptr, nullptr, nullptr,  // EC
    nullptr, nullptr, nullptr, nullptr,  // F0
    nullptr, nullptr, nullptr, nullptr,  // F4
    nullptr, nullptr, nullptr, nullptr,  // F8
    nullptr, nullptr, nullptr, nullptr,  // FC
};

// F2-selected two-byte templates, parallel to kPrefixF3 but for scalar double precision, so the
// memory forms read a qword (#Wq). For example, F2 0F 59 is mulsd over 8 bytes. nullptr means no
// F2 form in this table; F2 forms of the 0F 38 map, such as crc32, are rows in kRows instead. Here
// E6 gives cvtpd2dq over a full XMM source, while F3 0F E6 in kPrefixF3 reads only a qword for
// cvtdq2pd, since two dwords widen into two doubles.
extern const std::array<const char*, 256> kPrefixF2 = {
    nullptr, nullptr, nullptr, nullptr,  // 00
    nullptr, nullptr, nullptr, nullptr,  // 04
    nullptr, nullptr, nullptr, nullptr,  // 08
    nullptr, nullptr, nullptr, nullptr,  // 0C
    "movsd   #Vx,#Wq", "movsd   #Wq,#Vx", nullptr, nullptr,  // 10
    nullptr, nullptr, nullptr, nullptr,  // 14
    nullptr, nullptr, nullptr, nullptr,  // 18
    nullptr, nullptr, nullptr, nullptr,  // 1C
    nullptr, nullptr, nullptr, nullptr,  // 20
    nullptr, nullptr, nullptr, nullptr,  // 24
    nullptr, nullptr, "cvtsi2sd #Vx,@m#Ey", nullptr,  // 28
    "cvttsd2si #Gy,#Wq", "cvtsd2si #Gy,#Wq", nullptr, nullptr,  // 2C
    nullptr, nullptr, nullptr, nullptr,  // 30
    nullptr, nullptr, nullptr, nullptr,  // 34
    nullptr, nullptr, nullptr, nullptr,  // 38
    nullptr, nullptr, nullptr, nullptr,  // 3C
    nullptr, nullptr, nullptr, nullptr,  // 40
    nullptr, nullptr, nullptr, nullptr,  // 44
    nullptr, nullptr, nullptr, nullptr,  // 48
    nullptr, nullptr, nullptr, nullptr,  // 4C
    nullptr, "sqrtsd  #Vx,#Wq", nullptr, nullptr,  // 50
    nullptr, nullptr, nullptr, nullptr,  // 54
    "addsd   #Vx,#Wq", "mulsd   #Vx,#Wq", "cvtsd2ss #Vx,#Wq", nullptr,  // 58
    "subsd   #Vx,#Wq", "minsd   #Vx,#Wq", "divsd   #Vx,#Wq", "maxsd   #Vx,#Wq",  // 5C
    nullptr, nullptr, nullptr, nullptr,  // 60
    nullptr, nullptr, nullptr, nullptr,  // 64
    nullptr, nullptr, nullptr, nullptr,  // 68
    nullptr, nullptr, nullptr, nullptr,  // 6C
    "pshuflw #Vx,#Wx,#Ib", nullptr, nullptr, nullptr,  // 70
    nullptr, nullptr, nullptr, nullptr,  // 74
    nullptr, nullptr, nullptr, nullptr,  // 78
    nullptr, nullptr, nullptr, nullptr,  // 7C
    nullptr, nullptr, nullptr, nullptr,  // 80
    nullptr, nullptr, nullptr, nullptr,  // 84
    nullptr, nullptr, nullptr, nullptr,  // 88
    nullptr, nullptr, nullptr, nullptr,  // 8C
    nullptr, nullptr, nullptr, nullptr,  // 90
    nullptr, nullptr, nullptr, nullptr,  // 94
    nullptr, nullptr, nullptr, nullptr,  // 98
    nullptr, nullptr, nullptr, nullptr,  // 9C
    nullptr, nullptr, nullptr, nullptr,  // A0
    nullptr, nullptr, nullptr, nullptr,  // A4
    nullptr, nullptr, nullptr, nullptr,  // A8
    nullptr, nullptr, nullptr, nullptr,  // AC
    nullptr, nullptr, nullptr, nullptr,  // B0
    nullptr, nullptr, nullptr, nullptr,  // B4
    nullptr, nullptr, nullptr, nullptr,  // B8
    nullptr, nullptr, nullptr, nullptr,  // BC
    nullptr, nullptr, "cmp%sd   #Vx,#Wq,#Ic", nullptr,  // C0
    nullptr, nullptr, nullptr, nullptr,  // C4
    nullptr, nullptr, nullptr, nullptr,  // C8
    nullptr, nullptr, nullptr, nullptr,  // CC
    nullptr, nullptr, nullptr, nullptr,  // D0
    nullptr, nullptr, nullptr, nullptr,  // D4
    nullptr, nullptr, nullptr, nullptr,  // D8
    nullptr, nullptr, nullptr, nullptr,  // DC
    nullptr, nullptr, nullptr, nullptr,  // E0
    nullptr, nullptr, "cvtpd2dq #Vx,#Wx", nullptr,  // E4
    nullptr, nullptr, nullptr, nullptr,  // E8
    nullptr, nullptr, nullptr, nullptr,  // EC
    nullptr, nullptr, nullptr, nullptr,  // F0
    nullptr, nullptr, nullptr, nullptr,  // F4
    nullptr, nullptr, nullptr, nullptr,  // F8
    nullptr, nullptr, nullptr, nullptr,  // FC
};

// Nineteen rows a..s, chosen by the letter after @g and each indexed by the ModRM reg field (bits
// 5..3). An entry that is only a padded mnemonic takes its operands from the rest of the calling
// template: for reg 0, "@ga@m#Eb,#Ib" reads as add with "@m#Eb,#Ib". Entries with their own
// operands serve templates that end at the @g. Nested @x picks by ModRM mod: 0F AE E8 has mod 3
// and reg 5, so row m yields lfence instead of xrstor. Row k's @r picks prefetchit0 or prefetchit1
// only for a RIP-relative operand.
extern const std::array<std::array<const char*, 8>, 19> kGroups = {{
    {"add     ", "or      ", "adc     ", "sbb     ", "and     ", "sub     ", "xor     ", "cmp     "},  // a
    {"rol     ", "ror     ", "rcl     ", "rcr     ", "shl     ", "shr     ", "shl     ", "sar     "},  // b
    {"test    ", "test    ", "not     ", "neg     ", "mul     ", "imul    ", "div     ", "idiv    "},  // c
    {"inc     ", "dec     ", "%c", "%c", "%c", "%c", "%c", "%c"},  // d
    {"inc     ", "dec     ", "call    ", "call    ", "jmp     ", "jmp     ", "push    ", "%c"},  // e
    {"sldt    #Ev", "str     #Ev", "lldt    #Ew", "ltr     #Ew", "verr    #Ew", "verw    #Ew", "%c", "%c"},  // f
    {"sgdt    #M", "sidt    #M", "lgdt    #M", "lidt    #M", "smsw    #Ev", "%c", "lmsw    #Ew", "invlpg  #M"},  // g
    {"%c", "%c", "%c", "%c", "bt      ", "bts     ", "btr     ", "btc     "},  // h
    {"%c", "cmpxchg8b #Mq", "%c", "%c", "%c", "%c", "%c", "%c"},  // i
    {"pop     ", "%c", "%c", "%c", "%c", "%c", "%c", "%c"},  // j
    {"prefetchnta ", "prefetcht0 ", "prefetcht1 ", "prefetcht2 ", "nop     @m", "nop     @m", "@r{nop     @m|prefetchit1 }", "@r{nop     @m|prefetchit0 }"},  // k
    {"prefetch ", "prefetchw ", "prefetchwt1 ", "prefetch ", "prefetch ", "prefetch ", "prefetch ", "prefetch "},  // l
    {"@W{fxsave|fxsave64} #M", "@W{fxrstor|fxrstor64} #M", "ldmxcsr #Md", "stmxcsr #Md", "@W{xsave|xsave64} #M",
     "@x{@W{xrstor|xrstor64} #M|lfence}", "@x{@W{xsaveopt|xsaveopt64} #M|mfence}", "@x{clflush #M|sfence}"},  // m
    {"%c", "%c", "psrlw   ", "%c", "psraw   ", "%c", "psllw   ", "%c"},  // n
    {"%c", "%c", "psrld   ", "%c", "psrad   ", "%c", "pslld   ", "%c"},  // o
    {"%c", "%c", "psrlq   ", "psrldq  ", "%c", "%c", "psllq   ", "pslldq  "},  // p
    // The groups below are read in 64-bit mode only.
    {"mov     @m#Eb,#Ib", "%c", "%c", "%c", "%c", "%c", "%c", "@x{%c|xabort  #Ib}"},  // q: C6
    {"mov     @m#Ev,#Iv", "%c", "%c", "%c", "%c", "%c", "%c", "@x{%c|@o{xbeginw|xbegin|xbegin} #Jvj}"},  // r: C7
    {"%c", "@x{@o{cmpxchg8b|cmpxchg8b|cmpxchg16b} #Mq|%c}", "%c", "@x{@W{xrstors|xrstors64} #M|%c}",
     "@x{@W{xsavec|xsavec64} #M|%c}", "@x{@W{xsaves|xsaves64} #M|%c}",
     "@x{vmptrld #Mq|rdrand  #Ev}", "@x{vmptrst #Mq|rdseed  #Ev}"},  // s: 0F C7
}};

// Groups named by @Ga..@Gg, one row per prefix-and-opcode pair given in each row's comment,
// indexed by ModRM reg. Most cells use @x, so the memory and register forms of one reg value can
// name different instructions or none. Worked case: F3 0F AE C0 has mod 3 and reg 0, so row b
// takes the register branch, rdfsbase with #Ry; the same reg with a memory operand gives "%c". F3
// 0F C7 F8 (mod 3, reg 7) gives rdpid from row g, and with a memory operand the same reg gives
// nothing.
extern const std::array<std::array<const char*, 8>, 8> kPrefixGroups = {{
    // a: 66 0F AE
    {"%c", "%c", "%c", "%c", "%c", "%c", "@x{clwb    #Mb|tpause  #Ey}", "@x{clflushopt #Mb|%c}"},
    // b: F3 0F AE
    {"@x{%c|rdfsbase #Ry}", "@x{%c|rdgsbase #Ry}", "@x{%c|wrfsbase #Ry}", "@x{%c|wrgsbase #Ry}",
     "@x{ptwrite @m#Ey|%c}", "@x{%c|@o{incsspd|incsspd|incsspq} #Ry}", "@x{clrssbsy #Mq|umonitor #Rr}", "%c"},
    // c: F2 0F AE
    {"%c", "%c", "%c", "%c", "%c", "%c", "@x{%c|umwait  #Ey}", "%c"},
    // d: F3 0F 1E
    {"%c", "@x{%c|@o{rdsspd|rdsspd|rdsspq} #Ry}", "%c", "%c", "%c", "%c", "%c", "%c"},
    // e: F2 or F3 0F 18
    {"%c", "%c", "%c", "%c", "%c", "%c", "@x{nop     @m#Ev|%c}", "@x{nop     @m#Ev|%c}"},
    // f: 66 0F C7
    {"%c", "%c", "%c", "%c", "%c", "%c", "@x{vmclear #Mq|%c}", "%c"},
    // g: F3 0F C7
    {"%c", "%c", "%c", "%c", "%c", "%c", "@x{vmxon   #Mq|senduipi #Rq}", "@x{%c|rdpid   #Rq}"},
    {},
}};

// Operand tails appended by @h<n> and indexed by ModRM reg, so one opcode can carry an immediate
// for some reg values and not for others. The filled rows match their users in order. For F6
// (@h1), only reg 0 and 1, the test forms of group c, get a byte immediate; F7 (@h2) gives those
// regs a full-size immediate instead. For FF (@h4), each group-e member gets its own operand: s
// sizes it to the stack, a trailing c or j marks a call or jump target, and #Mp covers the far
// forms at reg 3 and 5.
extern const std::array<std::array<const char*, 8>, 4> kSuffixes = {{
    {",#Ib", ",#Ib", "", "", "", "", "", ""},
    {",#Iv", ",#Iv", "", "", "", "", "", ""},
    {"", "", "", "", "", "", "", ""},
    {"#Ev", "#Ev", "#Esc", "#Mp", "#Esj", "#Mp", "#Es", ""},
}};

// One row per escape byte D8..DF, chosen by @ca..@ch. Memory operands use entries 0..7 by ModRM
// reg. Register operands (mod 3) use entry 8 plus the low six ModRM bits; each row comment gives
// the hex index of that line's first entry. Worked cases: D9 E8 gives 8 + 0x28 = 0x30, which is
// fld1; DE D9 gives 8 + 0x19 = 33, fcompp; DF E0 gives 8 + 0x20 = 40, fnstsw ax. #K names st(i)
// from the r/m bits. Memory forms write @m because the mnemonic alone does not show whether 4, 8
// or 10 bytes are read.
extern const std::array<std::array<const char*, 72>, 8> kX87 = {{
    {  // D8
      "fadd    @m#Md", "fmul    @m#Md", "fcom    @m#Md", "fcomp   @m#Md", "fsub    @m#Md", "fsubr   @m#Md",  // 00
      "fdiv    @m#Md", "fdivr   @m#Md", "fadd    st,#K", "fadd    st,#K", "fadd    st,#K", "fadd    st,#K",  // 06
      "fadd    st,#K", "fadd    st,#K", "fadd    st,#K", "fadd    st,#K", "fmul    st,#K", "fmul    st,#K",  // 0C
      "fmul    st,#K", "fmul    st,#K", "fmul    st,#K", "fmul    st,#K", "fmul    st,#K", "fmul    st,#K",  // 12
      "fcom    #K", "fcom    #K", "fcom    #K", "fcom    #K", "fcom    #K", "fcom    #K",  // 18
      "fcom    #K", "fcom    #K", "fcomp   #K", "fcomp   #K", "fcomp   #K", "fcomp   #K",  // 1E
      "fcomp   #K", "fcomp   #K", "fcomp   #K", "fcomp   #K", "fsub    st,#K", "fsub    st,#K",  // 24
      "fsub    st,#K", "fsub    st,#K", "fsub    st,#K", "fsub    st,#K", "fsub    st,#K", "fsub    st,#K",  // 2A
      "fsubr   st,#K", "fsubr   st,#K", "fsubr   st,#K", "fsubr   st,#K", "fsubr   st,#K", "fsubr   st,#K",  // 30
      "fsubr   st,#K", "fsubr   st,#K", "fdiv    st,#K", "fdiv    st,#K", "fdiv    st,#K", "fdiv    st,#K",  // 36
      "fdiv    st,#K", "fdiv    st,#K", "fdiv    st,#K", "fdiv    st,#K", "fdivr   st,#K", "fdivr   st,#K",  // 3C
      "fdivr   st,#K", "fdivr   st,#K", "fdivr   st,#K", "fdivr   st,#K", "fdivr   st,#K", "fdivr   st,#K",  // 42
    },
    {  // D9
      "fld     @m#Md", "%c", "fst     @m#Md", "fstp    @m#Md", "fldenv  #M", "fldcw   @m#Mw",  // 00
      "fnstenv #M", "fnstcw  @m#Mw", "fld     #K", "fld     #K", "fld     #K", "fld     #K",  // 06
      "fld     #K", "fld     #K", "fld     #K", "fld     #K", "fxch    #K", "fxch    #K",  // 0C
      "fxch    #K", "fxch    #K", "fxch    #K", "fxch    #K", "fxch    #K", "fxch    #K",  // 12
      "fnop", "%c", "%c", "%c", "%c", "%c",  // 18
      "%c", "%c", "%c", "%c", "%c", "%c",  // 1E
      "%c", "%c", "%c", "%c", "fchs", "fabs",  // 24
      "%c", "%c", "ftst", "fxam", "%c", "%c",  // 2A
      "fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2",  // 30
      "fldz", "%c", "f2xm1", "fyl2x", "fptan", "fpatan",  // 36
      "fxtract", "fprem1", "fdecstp", "fincstp", "fprem", "fyl2xp1",  // 3C
      "fsqrt", "fsincos", "frndint", "fscale", "fsin", "fcos",  // 42
    },
    {  // DA
      "fiadd   @m#Md", "fimul   @m#Md", "ficom   @m#Md", "ficomp  @m#Md", "fisub   @m#Md", "fisubr  @m#Md",  // 00
      "fidiv   @m#Md", "fidivr  @m#Md", "fcmovb  st,#K", "fcmovb  st,#K", "fcmovb  st,#K", "fcmovb  st,#K",  // 06
      "fcmovb  st,#K", "fcmovb  st,#K", "fcmovb  st,#K", "fcmovb  st,#K", "fcmove  st,#K", "fcmove  st,#K",  // 0C
      "fcmove  st,#K", "fcmove  st,#K", "fcmove  st,#K", "fcmove  st,#K", "fcmove  st,#K", "fcmove  st,#K",  // 12
      "fcmovbe st,#K", "fcmovbe st,#K", "fcmovbe st,#K", "fcmovbe st,#K", "fcmovbe st,#K", "fcmovbe st,#K",  // 18
      "fcmovbe st,#K", "fcmovbe st,#K", "fcmovu  st,#K", "fcmovu  st,#K", "fcmovu  st,#K", "fcmovu  st,#K",  // 1E
      "fcmovu  st,#K", "fcmovu  st,#K", "fcmovu  st,#K", "fcmovu  st,#K", "%c", "%c",  // 24
      "%c", "%c", "%c", "%c", "%c", "%c",  // 2A
      "%c", "fucompp", "%c", "%c", "%c", "%c",  // 30
      "%c", "%c", "%c", "%c", "%c", "%c",  // 36
      "%c", "%c", "%c", "%c", "%c", "%c",  // 3C
      "%c", "%c", "%c", "%c", "%c", "%c",  // 42
    },
    {  // DB
      "fild    @m#Md", "fisttp  @m#Md", "fist    @m#Md", "fistp   @m#Md", "%c", "fld     @m#Mt",  // 00
      "%c", "fstp    @m#Mt", "fcmovnb st,#K", "fcmovnb st,#K", "fcmovnb st,#K", "fcmovnb st,#K",  // 06
      "fcmovnb st,#K", "fcmovnb st,#K", "fcmovnb st,#K", "fcmovnb st,#K", "fcmovne st,#K", "fcmovne st,#K",  // 0C
      "fcmovne st,#K", "fcmovne st,#K", "fcmovne st,#K", "fcmovne st,#K", "fcmovne st,#K", "fcmovne st,#K",  // 12
      "fcmovnbe st,#K", "fcmovnbe st,#K", "fcmovnbe st,#K", "fcmovnbe st,#K", "fcmovnbe st,#K", "fcmovnbe st,#K",  // 18
      "fcmovnbe st,#K", "fcmovnbe st,#K", "fcmovnu st,#K", "fcmovnu st,#K", "fcmovnu st,#K", "fcmovnu st,#K",  // 1E
      "fcmovnu st,#K", "fcmovnu st,#K", "fcmovnu st,#K", "fcmovnu st,#K", "%c", "%c",  // 24
      "fnclex", "fninit", "%c", "%c", "%c", "%c",  // 2A
      "fucomi  st,#K", "fucomi  st,#K", "fucomi  st,#K", "fucomi  st,#K", "fucomi  st,#K", "fucomi  st,#K",  // 30
      "fucomi  st,#K", "fucomi  st,#K", "fcomi   st,#K", "fcomi   st,#K", "fcomi   st,#K", "fcomi   st,#K",  // 36
      "fcomi   st,#K", "fcomi   st,#K", "fcomi   st,#K", "fcomi   st,#K", "%c", "%c",  // 3C
      "%c", "%c", "%c", "%c", "%c", "%c",  // 42
    },
    {  // DC
      "fadd    @m#Mq", "fmul    @m#Mq", "fcom    @m#Mq", "fcomp   @m#Mq", "fsub    @m#Mq", "fsubr   @m#Mq",  // 00
      "fdiv    @m#Mq", "fdivr   @m#Mq", "fadd    #K,st", "fadd    #K,st", "fadd    #K,st", "fadd    #K,st",  // 06
      "fadd    #K,st", "fadd    #K,st", "fadd    #K,st", "fadd    #K,st", "fmul    #K,st", "fmul    #K,st",  // 0C
      "fmul    #K,st", "fmul    #K,st", "fmul    #K,st", "fmul    #K,st", "fmul    #K,st", "fmul    #K,st",  // 12
      "%c", "%c", "%c", "%c", "%c", "%c",  // 18
      "%c", "%c", "%c", "%c", "%c", "%c",  // 1E
      "%c", "%c", "%c", "%c", "fsubr   #K,st", "fsubr   #K,st",  // 24
      "fsubr   #K,st", "fsubr   #K,st", "fsubr   #K,st", "fsubr   #K,st", "fsubr   #K,st", "fsubr   #K,st",  // 2A
      "fsub    #K,st", "fsub    #K,st", "fsub    #K,st", "fsub    #K,st", "fsub    #K,st", "fsub    #K,st",  // 30
      "fsub    #K,st", "fsub    #K,st", "fdivr   #K,st", "fdivr   #K,st", "fdivr   #K,st", "fdivr   #K,st",  // 36
      "fdivr   #K,st", "fdivr   #K,st", "fdivr   #K,st", "fdivr   #K,st", "fdiv    #K,st", "fdiv    #K,st",  // 3C
      "fdiv    #K,st", "fdiv    #K,st", "fdiv    #K,st", "fdiv    #K,st", "fdiv    #K,st", "fdiv    #K,st",  // 42
    },
    {  // DD
      "fld     @m#Mq", "fisttp  @m#Mq", "fst     @m#Mq", "fstp    @m#Mq", "frstor  #M", "%c",  // 00
      "fnsave  #M", "fnstsw  @m#Mw", "ffree   #K", "ffree   #K", "ffree   #K", "ffree   #K",  // 06
      "ffree   #K", "ffree   #K", "ffree   #K", "ffree   #K", "%c", "%c",  // 0C
      "%c", "%c", "%c", "%c", "%c", "%c",  // 12
      "fst     #K", "fst     #K", "fst     #K", "fst     #K", "fst     #K", "fst     #K",  // 18
      "fst     #K", "fst     #K", "fstp    #K", "fstp    #K", "fstp    #K", "fstp    #K",  // 1E
      "fstp    #K", "fstp    #K", "fstp    #K", "fstp    #K", "fucom   #K", "fucom   #K",  // 24
      "fucom   #K", "fucom   #K", "fucom   #K", "fucom   #K", "fucom   #K", "fucom   #K",  // 2A
      "fucomp  #K", "fucomp  #K", "fucomp  #K", "fucomp  #K", "fucomp  #K", "fucomp  #K",  // 30
      "fucomp  #K", "fucomp  #K", "%c", "%c", "%c", "%c",  // 36
      "%c", "%c", "%c", "%c", "%c", "%c",  // 3C
      "%c", "%c", "%c", "%c", "%c", "%c",  // 42
    },
    {  // DE
      "fiadd   @m#Mw", "fimul   @m#Mw", "ficom   @m#Mw", "ficomp  @m#Mw", "fisub   @m#Mw", "fisubr  @m#Mw",  // 00
      "fidiv   @m#Mw", "fidivr  @m#Mw", "faddp   #K,st", "faddp   #K,st", "faddp   #K,st", "faddp   #K,st",  // 06
      "faddp   #K,st", "faddp   #K,st", "faddp   #K,st", "faddp   #K,st", "fmulp   #K,st", "fmulp   #K,st",  // 0C
      "fmulp   #K,st", "fmulp   #K,st", "fmulp   #K,st", "fmulp   #K,st", "fmulp   #K,st", "fmulp   #K,st",  // 12
      "%c", "%c", "%c", "%c", "%c", "%c",  // 18
      "%c", "%c", "%c", "fcompp", "%c", "%c",  // 1E
      "%c", "%c", "%c", "%c", "fsubrp  #K,st", "fsubrp  #K,st",  // 24
      "fsubrp  #K,st", "fsubrp  #K,st", "fsubrp  #K,st", "fsubrp  #K,st", "fsubrp  #K,st", "fsubrp  #K,st",  // 2A
      "fsubp   #K,st", "fsubp   #K,st", "fsubp   #K,st", "fsubp   #K,st", "fsubp   #K,st", "fsubp   #K,st",  // 30
      "fsubp   #K,st", "fsubp   #K,st", "fdivrp  #K,st", "fdivrp  #K,st", "fdivrp  #K,st", "fdivrp  #K,st",  // 36
      "fdivrp  #K,st", "fdivrp  #K,st", "fdivrp  #K,st", "fdivrp  #K,st", "fdivp   #K,st", "fdivp   #K,st",  // 3C
      "fdivp   #K,st", "fdivp   #K,st", "fdivp   #K,st", "fdivp   #K,st", "fdivp   #K,st", "fdivp   #K,st",  // 42
    },
    {  // DF
      "fild    @m#Mw", "fisttp  @m#Mw", "fist    @m#Mw", "fistp   @m#Mw", "fbld    @m#Mt", "fild    @m#Mq",  // 00
      "fbstp   @m#Mt", "fistp   @m#Mq", "%c", "%c", "%c", "%c",  // 06
      "%c", "%c", "%c", "%c", "%c", "%c",  // 0C
      "%c", "%c", "%c", "%c", "%c", "%c",  // 12
      "%c", "%c", "%c", "%c", "%c", "%c",  // 18
      "%c", "%c", "%c", "%c", "%c", "%c",  // 1E
      "%c", "%c", "%c", "%c", "fnstsw  ax", "%c",  // 24
      "%c", "%c", "%c", "%c", "%c", "%c",  // 2A
      "fucomip st,#K", "fucomip st,#K", "fucomip st,#K", "fucomip st,#K", "fucomip st,#K", "fucomip st,#K",  // 30
      "fucomip st,#K", "fucomip st,#K", "fcomip  st,#K", "fcomip  st,#K", "fcomip  st,#K", "fcomip  st,#K",  // 36
      "fcomip  st,#K", "fcomip  st,#K", "fcomip  st,#K", "fcomip  st,#K", "%c", "%c",  // 3C
      "%c", "%c", "%c", "%c", "%c", "%c",  // 42
    },
}};

namespace {

using enum TMap;

// Rows by map, prefix and opcode (the VEX prefix is its pp field), in the language above.
constexpr TMapRow kRows[] = {
    // One-byte and two-byte opcodes of long mode.
    {OneByte, 0, 0x63, "movsxd  #Gv,@m#Ed"},
    {OneByte, 0, 0xF1, "int1"},
    {OneByte, 0, 0x6A, "push    #Ibk"},
    {OneByte, 0, 0xC6, "@gq"},
    {OneByte, 0, 0xC7, "@gr"},
    {OneByte, 0, 0xCA, "@o{retf|retf|retfq} #Iw"},
    {OneByte, 0, 0xCB, "@o{retf|retf|retfq}"},
    {TwoByte, 0, 0x07, "@o{sysretd|sysretd|sysretq}"},
    {TwoByte, 0, 0x35, "@o{sysexitd|sysexitd|sysexitq}"},
    {TwoByte, 0, 0xC2, "cmp%ps   #Vx,#Wx,#Ic"},
    {TwoByte, 0, 0x20, "mov     #Rq,#Cd"},
    {TwoByte, 0, 0x21, "mov     #Rq,#Dd"},
    {TwoByte, 0, 0x22, "mov     #Cd,#Rq"},
    {TwoByte, 0, 0x23, "mov     #Dd,#Rq"},
    {TwoByte, 0xF3, 0x1E, "@Gd"},
    {TwoByte, 0xF2, 0x18, "@Ge"},
    {TwoByte, 0xF3, 0x18, "@Ge"},
    {TwoByte, 0x66, 0xC7, "@Gf"},
    {TwoByte, 0xF3, 0xC7, "@Gg"},
    {TwoByte, 0, 0x1A, "bndldx  #N,#M"},
    {TwoByte, 0x66, 0x1A, "bndmov  #N,#T"},
    {TwoByte, 0xF3, 0x1A, "bndcl   #N,#Eq"},
    {TwoByte, 0xF2, 0x1A, "bndcu   #N,#Eq"},
    {TwoByte, 0, 0x1B, "bndstx  #M,#N"},
    {TwoByte, 0x66, 0x1B, "bndmov  #T,#N"},
    {TwoByte, 0xF3, 0x1B, "bndmk   #N,#M"},
    {TwoByte, 0xF2, 0x1B, "bndcn   #N,#Eq"},
    {TwoByte, 0, 0xC7, "@gs"},
    {TwoByte, 0x66, 0xAE, "@Ga"},
    {TwoByte, 0xF3, 0xAE, "@Gb"},
    {TwoByte, 0xF2, 0xAE, "@Gc"},
    {TwoByte, 0xF3, 0x09, "wbnoinvd"},
    {TwoByte, 0xF3, 0x12, "movsldup #Vx,#Wx"},
    {TwoByte, 0xF3, 0x16, "movshdup #Vx,#Wx"},
    {TwoByte, 0xF2, 0x12, "movddup #Vx,#Wq"},
    // Groups by the reg field.
    {TwoByte, 0x00, 0x71, "@R{%c|%c|psrlw|%c|psraw|%c|psllw|%c} #Qq,#Ib"},
    {TwoByte, 0x00, 0x72, "@R{%c|%c|psrld|%c|psrad|%c|pslld|%c} #Qq,#Ib"},
    {TwoByte, 0x00, 0x73, "@R{%c|%c|psrlq|%c|%c|%c|psllq|%c} #Qq,#Ib"},
    {TwoByte, 0x00, 0x1C, "@x{@R{@P{cldemote #Mb|nop #Ev}|nop #Ev|nop #Ev|nop #Ev|nop #Ev|nop #Ev|nop #Ev|nop #Ev}|nop     #Ev}"},
    {Three38, 0xF3, 0xD8, "@x{@R{aesencwide128kl #M|aesdecwide128kl #M|aesencwide256kl #M|aesdecwide256kl #M|%c|%c|%c|%c}|%c}"},
    {Vex1, 0x66, 0x71, "@R{%c|%c|vpsrlw|%c|vpsraw|%c|vpsllw|%c} #Hx,#Ux,#Ib"},
    {Vex1, 0x66, 0x72, "@R{%c|%c|vpsrld|%c|vpsrad|%c|vpslld|%c} #Hx,#Ux,#Ib"},
    {Vex1, 0x66, 0x73, "@R{%c|%c|vpsrlq|vpsrldq|%c|%c|vpsllq|vpslldq} #Hx,#Ux,#Ib"},
    {Vex1, 0xF3, 0x10, "@x{vmovss  #Vo,#Md|vmovss  #Vo,#Ho,#Uo}"},
    {Vex1, 0xF3, 0x11, "@x{vmovss  #Md,#Vo|vmovss  #Ux,#Ho,#Vo}"},
    {Vex1, 0xF2, 0x10, "@x{vmovsd  #Vo,#Mq|vmovsd  #Vo,#Ho,#Uo}"},
    {Vex1, 0xF2, 0x11, "@x{vmovsd  #Mq,#Vo|vmovsd  #Ux,#Ho,#Vo}"},
    {Vex1, 0x00, 0xAE, "@L{@R{%c|%c|vldmxcsr #Md|vstmxcsr #Md|%c|%c|%c|%c}|%c}"},
    {Vex2, 0x00, 0xF3, "@L{@R{%c|blsr    #Hy,#Ey|blsmsk  #Hy,#Ey|blsi    #Hy,#Ey|%c|%c|%c|%c}|%c}"},
    // EVEX (AVX-512) rows; @E marks forms with embedded rounding, @S with exception suppression.
    // The half-precision (FP16) instructions are not among them.
    {Evex1, 0x00, 0x10, "vmovups #Vx,#Wx"},
    {Evex1, 0x00, 0x11, "vmovups #Wx,#Vx"},
    {Evex1, 0x00, 0x12, "@W{@x{vmovlps #Vx,#Hx,#Mh|vmovhlps #Vx,#Hx,#Ux}|@x{vmovlps #Vx,#Hx,#Mh|%c}}"},
    {Evex1, 0x00, 0x13, "@W{@x{vmovlps #Mh,#Vx|%c}|%c}"},
    {Evex1, 0x00, 0x14, "@W{vunpcklps #Vx,#Hx,#Wx|%c}"},
    {Evex1, 0x00, 0x15, "@W{vunpckhps #Vx,#Hx,#Wx|%c}"},
    {Evex1, 0x00, 0x16, "@W{@x{vmovhps #Vx,#Hx,#Mh|vmovlhps #Vx,#Hx,#Ux}|@x{vmovhps #Vx,#Hx,#Mh|%c}}"},
    {Evex1, 0x00, 0x17, "@W{@x{vmovhps #Mh,#Vx|%c}|%c}"},
    {Evex1, 0x00, 0x28, "@W{vmovaps #Vx,#Wx|%c}"},
    {Evex1, 0x00, 0x29, "@W{vmovaps #Wx,#Vx|%c}"},
    {Evex1, 0x00, 0x2B, "@W{@x{vmovntps #Mx,#Vx|%c}|%c}"},
    {Evex1, 0x00, 0x2E, "@S@x{vucomiss #Vo,#Md|vucomiss #Vo,#Uo}"},
    {Evex1, 0x00, 0x2F, "@S@x{vcomiss #Vo,#Md|vcomiss #Vo,#Uo}"},
    {Evex1, 0x00, 0x51, "@Evsqrtps #Vx,#Wx"},
    {Evex1, 0x00, 0x54, "@W{vandps  #Vx,#Hx,#Wx|%c}"},
    {Evex1, 0x00, 0x55, "@W{vandnps #Vx,#Hx,#Wx|%c}"},
    {Evex1, 0x00, 0x56, "@W{vorps   #Vx,#Hx,#Wx|%c}"},
    {Evex1, 0x00, 0x57, "@W{vxorps  #Vx,#Hx,#Wx|%c}"},
    {Evex1, 0x00, 0x58, "@Evaddps  #Vx,#Hx,#Wx"},
    {Evex1, 0x00, 0x59, "@Evmulps  #Vx,#Hx,#Wx"},
    {Evex1, 0x00, 0x5A, "@S@W{vcvtps2pd #Vx,#Wh|%c}"},
    {Evex1, 0x00, 0x5B, "@E@W{vcvtdq2ps #Vx,#Wx|vcvtqq2ps #Vh,#Wx}"},
    {Evex1, 0x00, 0x5C, "@Evsubps  #Vx,#Hx,#Wx"},
    {Evex1, 0x00, 0x5D, "@Svminps  #Vx,#Hx,#Wx"},
    {Evex1, 0x00, 0x5E, "@Evdivps  #Vx,#Hx,#Wx"},
    {Evex1, 0x00, 0x5F, "@Svmaxps  #Vx,#Hx,#Wx"},
    {Evex1, 0x00, 0x78, "@S@W{vcvttps2udq #Vx,#Wx|vcvttpd2udq #Vh,#Wx}"},
    {Evex1, 0x00, 0x79, "@E@W{vcvtps2udq #Vx,#Wx|vcvtpd2udq #Vh,#Wx}"},
    {Evex1, 0x00, 0xC2, "@S@W{vcmp%ps #X,#Hx,#Wx,#Ic|%c}"},
    {Evex1, 0x00, 0xC6, "@W{vshufps #Vx,#Hx,#Wx,#Ib|%c}"},
    {Evex1, 0x66, 0x10, "vmovupd #Vx,#Wx"},
    {Evex1, 0x66, 0x11, "vmovupd #Wx,#Vx"},
    {Evex1, 0x66, 0x12, "@x{vmovlpd #Vx,#Hx,#Mh|%c}"},
    {Evex1, 0x66, 0x13, "@W{%c|@x{vmovlpd #Mh,#Vx|%c}}"},
    {Evex1, 0x66, 0x14, "@W{%c|vunpcklpd #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0x15, "@W{%c|vunpckhpd #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0x16, "@x{vmovhpd #Vx,#Hx,#Mh|%c}"},
    {Evex1, 0x66, 0x17, "@W{%c|@x{vmovhpd #Mh,#Vx|%c}}"},
    {Evex1, 0x66, 0x28, "@W{%c|vmovapd #Vx,#Wx}"},
    {Evex1, 0x66, 0x29, "@W{%c|vmovapd #Wx,#Vx}"},
    {Evex1, 0x66, 0x2B, "@W{%c|@x{vmovntpd #Mx,#Vx|%c}}"},
    {Evex1, 0x66, 0x2E, "@S@x{vucomisd #Vo,#Mq|vucomisd #Vo,#Uo}"},
    {Evex1, 0x66, 0x2F, "@S@x{vcomisd #Vo,#Mq|vcomisd #Vo,#Uo}"},
    {Evex1, 0x66, 0x51, "@Evsqrtpd #Vx,#Wx"},
    {Evex1, 0x66, 0x54, "@W{%c|vandpd  #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0x55, "@W{%c|vandnpd #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0x56, "@W{%c|vorpd   #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0x57, "@W{%c|vxorpd  #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0x58, "@Evaddpd  #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0x59, "@Evmulpd  #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0x5A, "@E@W{%c|vcvtpd2ps #Vh,#Wx}"},
    {Evex1, 0x66, 0x5B, "@E@W{vcvtps2dq #Vx,#Wx|%c}"},
    {Evex1, 0x66, 0x5C, "@Evsubpd  #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0x5D, "@Svminpd  #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0x5E, "@Evdivpd  #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0x5F, "@Svmaxpd  #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0x60, "vpunpcklbw #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0x61, "vpunpcklwd #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0x62, "@W{vpunpckldq #Vx,#Hx,#Wx|%c}"},
    {Evex1, 0x66, 0x63, "vpacksswb #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0x64, "vpcmpgtb #X,#Hx,#Wx"},
    {Evex1, 0x66, 0x65, "vpcmpgtw #X,#Hx,#Wx"},
    {Evex1, 0x66, 0x66, "@W{vpcmpgtd #X,#Hx,#Wx|%c}"},
    {Evex1, 0x66, 0x67, "vpackuswb #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0x68, "vpunpckhbw #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0x69, "vpunpckhwd #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0x6A, "@W{vpunpckhdq #Vx,#Hx,#Wx|%c}"},
    {Evex1, 0x66, 0x6B, "@W{vpackssdw #Vx,#Hx,#Wx|%c}"},
    {Evex1, 0x66, 0x6C, "@W{%c|vpunpcklqdq #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0x6D, "@W{%c|vpunpckhqdq #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0x6E, "@W{@x{vmovd   #Vx,#Mu|vmovd   #Vx,#Rd}|@x{vmovq   #Vx,#Mh|vmovq   #Vx,#Rq}}"},
    {Evex1, 0x66, 0x6F, "@W{vmovdqa32 #Vx,#Wx|vmovdqa64 #Vx,#Wx}"},
    {Evex1, 0x66, 0x70, "@W{vpshufd #Vx,#Wx,#Ib|%c}"},
    {Evex1, 0x66, 0x74, "vpcmpeqb #X,#Hx,#Wx"},
    {Evex1, 0x66, 0x75, "vpcmpeqw #X,#Hx,#Wx"},
    {Evex1, 0x66, 0x76, "@W{vpcmpeqd #X,#Hx,#Wx|%c}"},
    {Evex1, 0x66, 0x78, "@S@W{vcvttps2uqq #Vx,#Wh|vcvttpd2uqq #Vx,#Wx}"},
    {Evex1, 0x66, 0x79, "@E@W{vcvtps2uqq #Vx,#Wh|vcvtpd2uqq #Vx,#Wx}"},
    {Evex1, 0x66, 0x7A, "@S@W{vcvttps2qq #Vx,#Wh|vcvttpd2qq #Vx,#Wx}"},
    {Evex1, 0x66, 0x7B, "@E@W{vcvtps2qq #Vx,#Wh|vcvtpd2qq #Vx,#Wx}"},
    {Evex1, 0x66, 0x7E, "@W{@x{vmovd   #Mu,#Vx|vmovd   #Rd,#Vx}|@x{vmovq   #Mh,#Vx|vmovq   #Rq,#Vx}}"},
    {Evex1, 0x66, 0x7F, "@W{vmovdqa32 #Wx,#Vx|vmovdqa64 #Wx,#Vx}"},
    {Evex1, 0x66, 0xC2, "@S@W{%c|vcmp%pd #X,#Hx,#Wx,#Ic}"},
    {Evex1, 0x66, 0xC4, "@x{vpinsrw #Vx,#Hx,#Mj,#Ib|vpinsrw #Vx,#Hx,#Rd,#Ib}"},
    {Evex1, 0x66, 0xC5, "@x{%c|vpextrw #Gd,#Ux,#Ib}"},
    {Evex1, 0x66, 0xC6, "@W{%c|vshufpd #Vx,#Hx,#Wx,#Ib}"},
    {Evex1, 0x66, 0xD1, "vpsrlw  #Vx,#Hx,#Wo"},
    {Evex1, 0x66, 0xD2, "@W{vpsrld  #Vx,#Hx,#Wo|%c}"},
    {Evex1, 0x66, 0xD3, "@W{%c|vpsrlq  #Vx,#Hx,#Wo}"},
    {Evex1, 0x66, 0xD4, "@W{%c|vpaddq  #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0xD5, "vpmullw #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xD6, "@W{%c|@x{vmovq   #Mh,#Vx|vmovq   #Ux,#Vx}}"},
    {Evex1, 0x66, 0xD8, "vpsubusb #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xD9, "vpsubusw #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xDA, "vpminub #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xDB, "@W{vpandd  #Vx,#Hx,#Wx|vpandq  #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0xDC, "vpaddusb #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xDD, "vpaddusw #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xDE, "vpmaxub #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xDF, "@W{vpandnd #Vx,#Hx,#Wx|vpandnq #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0xE0, "vpavgb  #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xE1, "vpsraw  #Vx,#Hx,#Wo"},
    {Evex1, 0x66, 0xE2, "@W{vpsrad  #Vx,#Hx,#Wo|vpsraq  #Vx,#Hx,#Wo}"},
    {Evex1, 0x66, 0xE3, "vpavgw  #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xE4, "vpmulhuw #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xE5, "vpmulhw #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xE6, "@S@W{%c|vcvttpd2dq #Vh,#Wx}"},
    {Evex1, 0x66, 0xE7, "@W{vmovntdq #Wx,#Vx|%c}"},
    {Evex1, 0x66, 0xE8, "vpsubsb #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xE9, "vpsubsw #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xEA, "vpminsw #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xEB, "@W{vpord   #Vx,#Hx,#Wx|vporq   #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0xEC, "vpaddsb #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xED, "vpaddsw #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xEE, "vpmaxsw #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xEF, "@W{vpxord  #Vx,#Hx,#Wx|vpxorq  #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0xF1, "vpsllw  #Vx,#Hx,#Wo"},
    {Evex1, 0x66, 0xF2, "@W{vpslld  #Vx,#Hx,#Wo|%c}"},
    {Evex1, 0x66, 0xF3, "@W{%c|vpsllq  #Vx,#Hx,#Wo}"},
    {Evex1, 0x66, 0xF4, "@W{%c|vpmuludq #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0xF5, "vpmaddwd #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xF6, "vpsadbw #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xF8, "vpsubb  #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xF9, "vpsubw  #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xFA, "@W{vpsubd  #Vx,#Hx,#Wx|%c}"},
    {Evex1, 0x66, 0xFB, "@W{%c|vpsubq  #Vx,#Hx,#Wx}"},
    {Evex1, 0x66, 0xFC, "vpaddb  #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xFD, "vpaddw  #Vx,#Hx,#Wx"},
    {Evex1, 0x66, 0xFE, "@W{vpaddd  #Vx,#Hx,#Wx|%c}"},
    {Evex1, 0xF3, 0x10, "@W{@x{vmovss  #Vo,#Md|vmovss  #Vo,#Ho,#Uo}|%c}"},
    {Evex1, 0xF3, 0x11, "@W{@x{vmovss  #Md,#Vo|vmovss  #Ux,#Ho,#Vo}|%c}"},
    {Evex1, 0xF3, 0x12, "@W{vmovsldup #Vx,#Wx|%c}"},
    {Evex1, 0xF3, 0x16, "@W{vmovshdup #Vx,#Wx|%c}"},
    {Evex1, 0xF3, 0x2A, "@Evcvtsi2ss #Vo,#Ho,#Ey"},
    {Evex1, 0xF3, 0x2C, "@S@x{vcvttss2si #Gy,#Md|vcvttss2si #Gy,#Uo}"},
    {Evex1, 0xF3, 0x2D, "@E@x{vcvtss2si #Gy,#Md|vcvtss2si #Gy,#Uo}"},
    {Evex1, 0xF3, 0x51, "@E@W{@x{vsqrtss #Vo,#Ho,#Md|vsqrtss #Vo,#Ho,#Uo}|%c}"},
    {Evex1, 0xF3, 0x58, "@E@W{@x{vaddss  #Vo,#Ho,#Md|vaddss  #Vo,#Ho,#Uo}|%c}"},
    {Evex1, 0xF3, 0x59, "@E@W{@x{vmulss  #Vo,#Ho,#Md|vmulss  #Vo,#Ho,#Uo}|%c}"},
    {Evex1, 0xF3, 0x5A, "@S@W{@x{vcvtss2sd #Vo,#Ho,#Md|vcvtss2sd #Vo,#Ho,#Uo}|%c}"},
    {Evex1, 0xF3, 0x5B, "@S@W{vcvttps2dq #Vx,#Wx|%c}"},
    {Evex1, 0xF3, 0x5C, "@E@W{@x{vsubss  #Vo,#Ho,#Md|vsubss  #Vo,#Ho,#Uo}|%c}"},
    {Evex1, 0xF3, 0x5D, "@S@W{@x{vminss  #Vo,#Ho,#Md|vminss  #Vo,#Ho,#Uo}|%c}"},
    {Evex1, 0xF3, 0x5E, "@E@W{@x{vdivss  #Vo,#Ho,#Md|vdivss  #Vo,#Ho,#Uo}|%c}"},
    {Evex1, 0xF3, 0x5F, "@S@W{@x{vmaxss  #Vo,#Ho,#Md|vmaxss  #Vo,#Ho,#Uo}|%c}"},
    {Evex1, 0xF3, 0x6F, "@W{vmovdqu32 #Vx,#Wx|vmovdqu64 #Vx,#Wx}"},
    {Evex1, 0xF3, 0x70, "vpshufhw #Vx,#Wx,#Ib"},
    {Evex1, 0xF3, 0x78, "@S@x{vcvttss2usi #Gy,#Md|vcvttss2usi #Gy,#Uo}"},
    {Evex1, 0xF3, 0x79, "@E@x{vcvtss2usi #Gy,#Md|vcvtss2usi #Gy,#Uo}"},
    {Evex1, 0xF3, 0x7A, "@E@W{vcvtudq2pd #Vx,#Wh|vcvtuqq2pd #Vx,#Wx}"},
    {Evex1, 0xF3, 0x7B, "@Evcvtusi2ss #Vo,#Ho,#Ey"},
    {Evex1, 0xF3, 0x7E, "@W{%c|@x{vmovq   #Vx,#Mh|vmovq   #Vx,#Ux}}"},
    {Evex1, 0xF3, 0x7F, "@W{vmovdqu32 #Wx,#Vx|vmovdqu64 #Wx,#Vx}"},
    {Evex1, 0xF3, 0xC2, "@S@W{@x{vcmp%ss #X,#Ho,#Md,#Ic|vcmp%ss #X,#Ho,#Uo,#Ic}|%c}"},
    {Evex1, 0xF3, 0xE6, "@E@W{vcvtdq2pd #Vx,#Wh|vcvtqq2pd #Vx,#Wx}"},
    {Evex1, 0xF2, 0x10, "@W{%c|@x{vmovsd  #Vo,#Mq|vmovsd  #Vo,#Ho,#Uo}}"},
    {Evex1, 0xF2, 0x11, "@W{%c|@x{vmovsd  #Mq,#Vo|vmovsd  #Ux,#Ho,#Vo}}"},
    {Evex1, 0xF2, 0x12, "@W{%c|@x{%c|vmovddup #Vx,#Ux}}"},
    {Evex1, 0xF2, 0x2A, "@Evcvtsi2sd #Vo,#Ho,#Ey"},
    {Evex1, 0xF2, 0x2C, "@S@x{vcvttsd2si #Gy,#Mq|vcvttsd2si #Gy,#Uo}"},
    {Evex1, 0xF2, 0x2D, "@E@x{vcvtsd2si #Gy,#Mq|vcvtsd2si #Gy,#Uo}"},
    {Evex1, 0xF2, 0x51, "@E@W{%c|@x{vsqrtsd #Vo,#Ho,#Mq|vsqrtsd #Vo,#Ho,#Uo}}"},
    {Evex1, 0xF2, 0x58, "@E@W{%c|@x{vaddsd  #Vo,#Ho,#Mq|vaddsd  #Vo,#Ho,#Uo}}"},
    {Evex1, 0xF2, 0x59, "@E@W{%c|@x{vmulsd  #Vo,#Ho,#Mq|vmulsd  #Vo,#Ho,#Uo}}"},
    {Evex1, 0xF2, 0x5A, "@E@W{%c|@x{vcvtsd2ss #Vo,#Ho,#Mq|vcvtsd2ss #Vo,#Ho,#Uo}}"},
    {Evex1, 0xF2, 0x5C, "@E@W{%c|@x{vsubsd  #Vo,#Ho,#Mq|vsubsd  #Vo,#Ho,#Uo}}"},
    {Evex1, 0xF2, 0x5D, "@S@W{%c|@x{vminsd  #Vo,#Ho,#Mq|vminsd  #Vo,#Ho,#Uo}}"},
    {Evex1, 0xF2, 0x5E, "@E@W{%c|@x{vdivsd  #Vo,#Ho,#Mq|vdivsd  #Vo,#Ho,#Uo}}"},
    {Evex1, 0xF2, 0x5F, "@S@W{%c|@x{vmaxsd  #Vo,#Ho,#Mq|vmaxsd  #Vo,#Ho,#Uo}}"},
    {Evex1, 0xF2, 0x6F, "@W{vmovdqu8 #Vx,#Wx|vmovdqu16 #Vx,#Wx}"},
    {Evex1, 0xF2, 0x70, "vpshuflw #Vx,#Wx,#Ib"},
    {Evex1, 0xF2, 0x78, "@S@x{vcvttsd2usi #Gy,#Mq|vcvttsd2usi #Gy,#Uo}"},
    {Evex1, 0xF2, 0x79, "@E@x{vcvtsd2usi #Gy,#Mq|vcvtsd2usi #Gy,#Uo}"},
    {Evex1, 0xF2, 0x7A, "@E@W{vcvtudq2ps #Vx,#Wx|vcvtuqq2ps #Vh,#Wx}"},
    {Evex1, 0xF2, 0x7B, "@Evcvtusi2sd #Vo,#Ho,#Ey"},
    {Evex1, 0xF2, 0x7F, "@W{vmovdqu8 #Wx,#Vx|vmovdqu16 #Wx,#Vx}"},
    {Evex1, 0xF2, 0xC2, "@S@W{%c|@x{vcmp%sd #X,#Ho,#Mq,#Ic|vcmp%sd #X,#Ho,#Uo,#Ic}}"},
    {Evex1, 0xF2, 0xE6, "@E@W{%c|vcvtpd2dq #Vh,#Wx}"},
    {Evex2, 0x00, 0x4E, "@W{vrsqrt14ps #Vx,#Wx|vrsqrt14pd #Vx,#Wx}"},
    {Evex2, 0x00, 0x50, "@W{vpdpbuud #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0x00, 0x51, "@W{vpdpbuuds #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0x66, 0x00, "vpshufb #Vx,#Hx,#Wx"},
    {Evex2, 0x66, 0x04, "vpmaddubsw #Vx,#Hx,#Wx"},
    {Evex2, 0x66, 0x0B, "vpmulhrsw #Vx,#Hx,#Wx"},
    {Evex2, 0x66, 0x0C, "@W{vpermilps #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0x66, 0x0D, "@W{%c|vpermilpd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x10, "@W{%c|vpsrlvw #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x11, "@W{%c|vpsravw #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x12, "@W{%c|vpsllvw #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x13, "@S@W{vcvtph2ps #Vx,#Wh|%c}"},
    {Evex2, 0x66, 0x14, "@W{vprorvd #Vx,#Hx,#Wx|vprorvq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x15, "@W{vprolvd #Vx,#Hx,#Wx|vprolvq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x16, "@W{vpermps #Vx,#Hx,#Wx|vpermpd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x18, "@W{@x{vbroadcastss #Vx,#Md|vbroadcastss #Vx,#Uo}|%c}"},
    {Evex2, 0x66, 0x19, "@W{@x{vbroadcastf32x2 #Vx,#Mq|vbroadcastf32x2 #Vx,#Uo}|@x{vbroadcastsd #Vx,#Mq|vbroadcastsd #Vx,#Uo}}"},
    {Evex2, 0x66, 0x1A, "@W{@x{vbroadcastf32x4 #Vx,#Mo|%c}|@x{vbroadcastf64x2 #Vx,#Mo|%c}}"},
    {Evex2, 0x66, 0x1B, "@W{@x{vbroadcastf32x8 #Vx,#Mh|%c}|@x{vbroadcastf64x4 #Vx,#Mh|%c}}"},
    {Evex2, 0x66, 0x1C, "vpabsb  #Vx,#Wx"},
    {Evex2, 0x66, 0x1D, "vpabsw  #Vx,#Wx"},
    {Evex2, 0x66, 0x1E, "@W{vpabsd  #Vx,#Wx|%c}"},
    {Evex2, 0x66, 0x1F, "@W{%c|vpabsq  #Vx,#Wx}"},
    {Evex2, 0x66, 0x20, "vpmovsxbw #Vx,#Wh"},
    {Evex2, 0x66, 0x21, "@x{vpmovsxbd #Vx,#Mu|vpmovsxbd #Vx,#Uo}"},
    {Evex2, 0x66, 0x22, "@x{vpmovsxbq #Vx,#Mj|vpmovsxbq #Vx,#Uo}"},
    {Evex2, 0x66, 0x23, "vpmovsxwd #Vx,#Wh"},
    {Evex2, 0x66, 0x24, "@x{vpmovsxwq #Vx,#Mu|vpmovsxwq #Vx,#Uo}"},
    {Evex2, 0x66, 0x25, "@W{vpmovsxdq #Vx,#Wh|%c}"},
    {Evex2, 0x66, 0x26, "@W{vptestmb #X,#Hx,#Wx|vptestmw #X,#Hx,#Wx}"},
    {Evex2, 0x66, 0x27, "@W{vptestmd #X,#Hx,#Wx|vptestmq #X,#Hx,#Wx}"},
    {Evex2, 0x66, 0x28, "@W{%c|vpmuldq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x29, "@W{%c|vpcmpeqq #X,#Hx,#Wx}"},
    {Evex2, 0x66, 0x2A, "@W{vmovntdqa #Vx,#Wx|%c}"},
    {Evex2, 0x66, 0x2B, "@W{vpackusdw #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0x66, 0x2C, "@E@W{vscalefps #Vx,#Hx,#Wx|vscalefpd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x2D, "@E@W{@x{vscalefss #Vo,#Ho,#Md|vscalefss #Vo,#Ho,#Uo}|@x{vscalefsd #Vo,#Ho,#Mq|vscalefsd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0x30, "vpmovzxbw #Vx,#Wh"},
    {Evex2, 0x66, 0x31, "@x{vpmovzxbd #Vx,#Mu|vpmovzxbd #Vx,#Uo}"},
    {Evex2, 0x66, 0x32, "@x{vpmovzxbq #Vx,#Mj|vpmovzxbq #Vx,#Uo}"},
    {Evex2, 0x66, 0x33, "vpmovzxwd #Vx,#Wh"},
    {Evex2, 0x66, 0x34, "@x{vpmovzxwq #Vx,#Mu|vpmovzxwq #Vx,#Uo}"},
    {Evex2, 0x66, 0x35, "@W{vpmovzxdq #Vx,#Wh|%c}"},
    {Evex2, 0x66, 0x36, "@W{vpermd  #Vx,#Hx,#Wx|vpermq  #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x37, "@W{%c|vpcmpgtq #X,#Hx,#Wx}"},
    {Evex2, 0x66, 0x38, "vpminsb #Vx,#Hx,#Wx"},
    {Evex2, 0x66, 0x39, "@W{vpminsd #Vx,#Hx,#Wx|vpminsq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x3A, "vpminuw #Vx,#Hx,#Wx"},
    {Evex2, 0x66, 0x3B, "@W{vpminud #Vx,#Hx,#Wx|vpminuq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x3C, "vpmaxsb #Vx,#Hx,#Wx"},
    {Evex2, 0x66, 0x3D, "@W{vpmaxsd #Vx,#Hx,#Wx|vpmaxsq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x3E, "vpmaxuw #Vx,#Hx,#Wx"},
    {Evex2, 0x66, 0x3F, "@W{vpmaxud #Vx,#Hx,#Wx|vpmaxuq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x40, "@W{vpmulld #Vx,#Hx,#Wx|vpmullq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x42, "@S@W{vgetexpps #Vx,#Wx|vgetexppd #Vx,#Wx}"},
    {Evex2, 0x66, 0x43, "@S@W{@x{vgetexpss #Vo,#Ho,#Md|vgetexpss #Vo,#Ho,#Uo}|@x{vgetexpsd #Vo,#Ho,#Mq|vgetexpsd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0x44, "@W{vplzcntd #Vx,#Wx|vplzcntq #Vx,#Wx}"},
    {Evex2, 0x66, 0x45, "@W{vpsrlvd #Vx,#Hx,#Wx|vpsrlvq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x46, "@W{vpsravd #Vx,#Hx,#Wx|vpsravq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x47, "@W{vpsllvd #Vx,#Hx,#Wx|vpsllvq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x4C, "@W{vrcp14ps #Vx,#Wx|vrcp14pd #Vx,#Wx}"},
    {Evex2, 0x66, 0x4D, "@W{@x{vrcp14ss #Vo,#Ho,#Md|vrcp14ss #Vo,#Ho,#Uo}|@x{vrcp14sd #Vo,#Ho,#Mq|vrcp14sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0x4E, "@W{vrsqrt14ps #Vx,#Wx|vrsqrt14pd #Vx,#Wx}"},
    {Evex2, 0x66, 0x4F, "@W{@x{vrsqrt14ss #Vo,#Ho,#Md|vrsqrt14ss #Vo,#Ho,#Uo}|@x{vrsqrt14sd #Vo,#Ho,#Mq|vrsqrt14sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0x50, "@W{vpdpbusd #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0x66, 0x51, "@W{vpdpbusds #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0x66, 0x52, "@W{vpdpwssd #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0x66, 0x53, "@W{vpdpwssds #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0x66, 0x54, "@W{vpopcntb #Vx,#Wx|vpopcntw #Vx,#Wx}"},
    {Evex2, 0x66, 0x55, "@W{vpopcntd #Vx,#Wx|vpopcntq #Vx,#Wx}"},
    {Evex2, 0x66, 0x58, "@W{@x{vpbroadcastd #Vx,#Md|vpbroadcastd #Vx,#Uo}|%c}"},
    {Evex2, 0x66, 0x59, "@W{@x{vbroadcasti32x2 #Vx,#Mq|vbroadcasti32x2 #Vx,#Uo}|@x{vpbroadcastq #Vx,#Mq|vpbroadcastq #Vx,#Uo}}"},
    {Evex2, 0x66, 0x5A, "@W{@x{vbroadcasti32x4 #Vx,#Mo|%c}|@x{vbroadcasti64x2 #Vx,#Mo|%c}}"},
    {Evex2, 0x66, 0x5B, "@W{@x{vbroadcasti32x8 #Vx,#Mh|%c}|@x{vbroadcasti64x4 #Vx,#Mh|%c}}"},
    {Evex2, 0x66, 0x62, "@W{@x{vpexpandb #Vx,#Mb|vpexpandb #Vx,#Ux}|@x{vpexpandw #Vx,#Mw|vpexpandw #Vx,#Ux}}"},
    {Evex2, 0x66, 0x63, "@W{@x{vpcompressb #Mb,#Vx|vpcompressb #Ux,#Vx}|@x{vpcompressw #Mw,#Vx|vpcompressw #Ux,#Vx}}"},
    {Evex2, 0x66, 0x64, "@W{vpblendmd #Vx,#Hx,#Wx|vpblendmq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x65, "@W{vblendmps #Vx,#Hx,#Wx|vblendmpd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x66, "@W{vpblendmb #Vx,#Hx,#Wx|vpblendmw #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x70, "@W{%c|vpshldvw #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x71, "@W{vpshldvd #Vx,#Hx,#Wx|vpshldvq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x72, "@W{%c|vpshrdvw #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x73, "@W{vpshrdvd #Vx,#Hx,#Wx|vpshrdvq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x75, "@W{vpermi2b #Vx,#Hx,#Wx|vpermi2w #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x76, "@W{vpermi2d #Vx,#Hx,#Wx|vpermi2q #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x77, "@W{vpermi2ps #Vx,#Hx,#Wx|vpermi2pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x78, "@W{@x{vpbroadcastb #Vx,#Mb|vpbroadcastb #Vx,#Uo}|%c}"},
    {Evex2, 0x66, 0x79, "@W{@x{vpbroadcastw #Vx,#Mw|vpbroadcastw #Vx,#Uo}|%c}"},
    {Evex2, 0x66, 0x7A, "@W{@x{%c|vpbroadcastb #Vx,#Rd}|%c}"},
    {Evex2, 0x66, 0x7B, "@W{@x{%c|vpbroadcastw #Vx,#Rd}|%c}"},
    {Evex2, 0x66, 0x7C, "@W{@x{%c|vpbroadcastd #Vx,#Rd}|@x{%c|vpbroadcastq #Vx,#Rq}}"},
    {Evex2, 0x66, 0x7D, "@W{vpermt2b #Vx,#Hx,#Wx|vpermt2w #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x7E, "@W{vpermt2d #Vx,#Hx,#Wx|vpermt2q #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x7F, "@W{vpermt2ps #Vx,#Hx,#Wx|vpermt2pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x83, "@W{%c|vpmultishiftqb #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x88, "@W{@x{vexpandps #Vx,#Md|vexpandps #Vx,#Ux}|@x{vexpandpd #Vx,#Mq|vexpandpd #Vx,#Ux}}"},
    {Evex2, 0x66, 0x89, "@W{@x{vpexpandd #Vx,#Md|vpexpandd #Vx,#Ux}|@x{vpexpandq #Vx,#Mq|vpexpandq #Vx,#Ux}}"},
    {Evex2, 0x66, 0x8A, "@W{@x{vcompressps #Md,#Vx|vcompressps #Ux,#Vx}|@x{vcompresspd #Mq,#Vx|vcompresspd #Ux,#Vx}}"},
    {Evex2, 0x66, 0x8B, "@W{@x{vpcompressd #Md,#Vx|vpcompressd #Ux,#Vx}|@x{vpcompressq #Mq,#Vx|vpcompressq #Ux,#Vx}}"},
    {Evex2, 0x66, 0x8D, "@W{vpermb  #Vx,#Hx,#Wx|vpermw  #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x8F, "vpshufbitqmb #X,#Hx,#Wx"},
    {Evex2, 0x66, 0x96, "@E@W{vfmaddsub132ps #Vx,#Hx,#Wx|vfmaddsub132pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x97, "@E@W{vfmsubadd132ps #Vx,#Hx,#Wx|vfmsubadd132pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x98, "@E@W{vfmadd132ps #Vx,#Hx,#Wx|vfmadd132pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x99, "@E@W{@x{vfmadd132ss #Vo,#Ho,#Md|vfmadd132ss #Vo,#Ho,#Uo}|@x{vfmadd132sd #Vo,#Ho,#Mq|vfmadd132sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0x9A, "@E@W{vfmsub132ps #Vx,#Hx,#Wx|vfmsub132pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x9B, "@E@W{@x{vfmsub132ss #Vo,#Ho,#Md|vfmsub132ss #Vo,#Ho,#Uo}|@x{vfmsub132sd #Vo,#Ho,#Mq|vfmsub132sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0x9C, "@E@W{vfnmadd132ps #Vx,#Hx,#Wx|vfnmadd132pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x9D, "@E@W{@x{vfnmadd132ss #Vo,#Ho,#Md|vfnmadd132ss #Vo,#Ho,#Uo}|@x{vfnmadd132sd #Vo,#Ho,#Mq|vfnmadd132sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0x9E, "@E@W{vfnmsub132ps #Vx,#Hx,#Wx|vfnmsub132pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0x9F, "@E@W{@x{vfnmsub132ss #Vo,#Ho,#Md|vfnmsub132ss #Vo,#Ho,#Uo}|@x{vfnmsub132sd #Vo,#Ho,#Mq|vfnmsub132sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0xA6, "@E@W{vfmaddsub213ps #Vx,#Hx,#Wx|vfmaddsub213pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0xA7, "@E@W{vfmsubadd213ps #Vx,#Hx,#Wx|vfmsubadd213pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0xA8, "@E@W{vfmadd213ps #Vx,#Hx,#Wx|vfmadd213pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0xA9, "@E@W{@x{vfmadd213ss #Vo,#Ho,#Md|vfmadd213ss #Vo,#Ho,#Uo}|@x{vfmadd213sd #Vo,#Ho,#Mq|vfmadd213sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0xAA, "@E@W{vfmsub213ps #Vx,#Hx,#Wx|vfmsub213pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0xAB, "@E@W{@x{vfmsub213ss #Vo,#Ho,#Md|vfmsub213ss #Vo,#Ho,#Uo}|@x{vfmsub213sd #Vo,#Ho,#Mq|vfmsub213sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0xAC, "@E@W{vfnmadd213ps #Vx,#Hx,#Wx|vfnmadd213pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0xAD, "@E@W{@x{vfnmadd213ss #Vo,#Ho,#Md|vfnmadd213ss #Vo,#Ho,#Uo}|@x{vfnmadd213sd #Vo,#Ho,#Mq|vfnmadd213sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0xAE, "@E@W{vfnmsub213ps #Vx,#Hx,#Wx|vfnmsub213pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0xAF, "@E@W{@x{vfnmsub213ss #Vo,#Ho,#Md|vfnmsub213ss #Vo,#Ho,#Uo}|@x{vfnmsub213sd #Vo,#Ho,#Mq|vfnmsub213sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0xB4, "@W{%c|vpmadd52luq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0xB5, "@W{%c|vpmadd52huq #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0xB6, "@E@W{vfmaddsub231ps #Vx,#Hx,#Wx|vfmaddsub231pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0xB7, "@E@W{vfmsubadd231ps #Vx,#Hx,#Wx|vfmsubadd231pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0xB8, "@E@W{vfmadd231ps #Vx,#Hx,#Wx|vfmadd231pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0xB9, "@E@W{@x{vfmadd231ss #Vo,#Ho,#Md|vfmadd231ss #Vo,#Ho,#Uo}|@x{vfmadd231sd #Vo,#Ho,#Mq|vfmadd231sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0xBA, "@E@W{vfmsub231ps #Vx,#Hx,#Wx|vfmsub231pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0xBB, "@E@W{@x{vfmsub231ss #Vo,#Ho,#Md|vfmsub231ss #Vo,#Ho,#Uo}|@x{vfmsub231sd #Vo,#Ho,#Mq|vfmsub231sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0xBC, "@E@W{vfnmadd231ps #Vx,#Hx,#Wx|vfnmadd231pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0xBD, "@E@W{@x{vfnmadd231ss #Vo,#Ho,#Md|vfnmadd231ss #Vo,#Ho,#Uo}|@x{vfnmadd231sd #Vo,#Ho,#Mq|vfnmadd231sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0xBE, "@E@W{vfnmsub231ps #Vx,#Hx,#Wx|vfnmsub231pd #Vx,#Hx,#Wx}"},
    {Evex2, 0x66, 0xBF, "@E@W{@x{vfnmsub231ss #Vo,#Ho,#Md|vfnmsub231ss #Vo,#Ho,#Uo}|@x{vfnmsub231sd #Vo,#Ho,#Mq|vfnmsub231sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0xC4, "@W{vpconflictd #Vx,#Wx|vpconflictq #Vx,#Wx}"},
    {Evex2, 0x66, 0xC8, "@S@W{vexp2ps #Vx,#Wx|vexp2pd #Vx,#Wx}"},
    {Evex2, 0x66, 0xCA, "@S@W{vrcp28ps #Vx,#Wx|vrcp28pd #Vx,#Wx}"},
    {Evex2, 0x66, 0xCB, "@S@W{@x{vrcp28ss #Vo,#Ho,#Md|vrcp28ss #Vo,#Ho,#Uo}|@x{vrcp28sd #Vo,#Ho,#Mq|vrcp28sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0xCC, "@S@W{vrsqrt28ps #Vx,#Wx|vrsqrt28pd #Vx,#Wx}"},
    {Evex2, 0x66, 0xCD, "@S@W{@x{vrsqrt28ss #Vo,#Ho,#Md|vrsqrt28ss #Vo,#Ho,#Uo}|@x{vrsqrt28sd #Vo,#Ho,#Mq|vrsqrt28sd #Vo,#Ho,#Uo}}"},
    {Evex2, 0x66, 0xCF, "@W{vgf2p8mulb #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0x66, 0xDC, "vaesenc #Vx,#Hx,#Wx"},
    {Evex2, 0x66, 0xDD, "vaesenclast #Vx,#Hx,#Wx"},
    {Evex2, 0x66, 0xDE, "vaesdec #Vx,#Hx,#Wx"},
    {Evex2, 0x66, 0xDF, "vaesdeclast #Vx,#Hx,#Wx"},
    {Evex2, 0xF3, 0x10, "@W{vpmovuswb #Wh,#Vx|%c}"},
    {Evex2, 0xF3, 0x11, "@W{@x{vpmovusdb #Mu,#Vx|vpmovusdb #Uo,#Vx}|%c}"},
    {Evex2, 0xF3, 0x12, "@W{@x{vpmovusqb #Mj,#Vx|vpmovusqb #Uo,#Vx}|%c}"},
    {Evex2, 0xF3, 0x13, "@W{vpmovusdw #Wh,#Vx|%c}"},
    {Evex2, 0xF3, 0x14, "@W{@x{vpmovusqw #Mu,#Vx|vpmovusqw #Uo,#Vx}|%c}"},
    {Evex2, 0xF3, 0x15, "@W{vpmovusqd #Wh,#Vx|%c}"},
    {Evex2, 0xF3, 0x20, "@W{vpmovswb #Wh,#Vx|%c}"},
    {Evex2, 0xF3, 0x21, "@W{@x{vpmovsdb #Mu,#Vx|vpmovsdb #Uo,#Vx}|%c}"},
    {Evex2, 0xF3, 0x22, "@W{@x{vpmovsqb #Mj,#Vx|vpmovsqb #Uo,#Vx}|%c}"},
    {Evex2, 0xF3, 0x23, "@W{vpmovsdw #Wh,#Vx|%c}"},
    {Evex2, 0xF3, 0x24, "@W{@x{vpmovsqw #Mu,#Vx|vpmovsqw #Uo,#Vx}|%c}"},
    {Evex2, 0xF3, 0x25, "@W{vpmovsqd #Wh,#Vx|%c}"},
    {Evex2, 0xF3, 0x26, "@W{vptestnmb #X,#Hx,#Wx|vptestnmw #X,#Hx,#Wx}"},
    {Evex2, 0xF3, 0x27, "@W{vptestnmd #X,#Hx,#Wx|vptestnmq #X,#Hx,#Wx}"},
    {Evex2, 0xF3, 0x28, "@W{@x{%c|vpmovm2b #Vx,#B}|@x{%c|vpmovm2w #Vx,#B}}"},
    {Evex2, 0xF3, 0x29, "@W{vpmovb2m #X,#Wx|vpmovw2m #X,#Wx}"},
    {Evex2, 0xF3, 0x2A, "@W{%c|@x{%c|vpbroadcastmb2q #Vx,#B}}"},
    {Evex2, 0xF3, 0x30, "@W{vpmovwb #Wh,#Vx|%c}"},
    {Evex2, 0xF3, 0x31, "@W{@x{vpmovdb #Mu,#Vx|vpmovdb #Uo,#Vx}|%c}"},
    {Evex2, 0xF3, 0x32, "@W{@x{vpmovqb #Mj,#Vx|vpmovqb #Uo,#Vx}|%c}"},
    {Evex2, 0xF3, 0x33, "@W{vpmovdw #Wh,#Vx|%c}"},
    {Evex2, 0xF3, 0x34, "@W{@x{vpmovqw #Mu,#Vx|vpmovqw #Uo,#Vx}|%c}"},
    {Evex2, 0xF3, 0x35, "@W{vpmovqd #Wh,#Vx|%c}"},
    {Evex2, 0xF3, 0x38, "@W{@x{%c|vpmovm2d #Vx,#B}|@x{%c|vpmovm2q #Vx,#B}}"},
    {Evex2, 0xF3, 0x39, "@W{vpmovd2m #X,#Wx|vpmovq2m #X,#Wx}"},
    {Evex2, 0xF3, 0x3A, "@W{@x{%c|vpbroadcastmw2d #Vx,#B}|%c}"},
    {Evex2, 0xF3, 0x4E, "@W{vrsqrt14ps #Vx,#Wx|vrsqrt14pd #Vx,#Wx}"},
    {Evex2, 0xF3, 0x50, "@W{vpdpbsud #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0xF3, 0x51, "@W{vpdpbsuds #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0xF3, 0x52, "@W{vdpbf16ps #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0xF3, 0x72, "@W{vcvtneps2bf16 #Vh,#Wx|%c}"},
    {Evex2, 0xF2, 0x4E, "@W{vrsqrt14ps #Vx,#Wx|vrsqrt14pd #Vx,#Wx}"},
    {Evex2, 0xF2, 0x50, "@W{vpdpbssd #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0xF2, 0x51, "@W{vpdpbssds #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0xF2, 0x52, "@W{@x{vp4dpwssd #Vx,#Hx,#Mo|%c}|%c}"},
    {Evex2, 0xF2, 0x53, "@W{@x{vp4dpwssds #Vx,#Hx,#Mo|%c}|%c}"},
    {Evex2, 0xF2, 0x68, "@S@W{vp2intersectd #X,#Hx,#Wx|vp2intersectq #X,#Hx,#Wx}"},
    {Evex2, 0xF2, 0x72, "@W{vcvtne2ps2bf16 #Vx,#Hx,#Wx|%c}"},
    {Evex2, 0xF2, 0x9A, "@W{@x{v4fmaddps #Vx,#Hx,#Mo|%c}|%c}"},
    {Evex2, 0xF2, 0x9B, "@W{@x{v4fmaddss #Vo,#Ho,#Mo|%c}|%c}"},
    {Evex2, 0xF2, 0xAA, "@W{@x{v4fnmaddps #Vx,#Hx,#Mo|%c}|%c}"},
    {Evex2, 0xF2, 0xAB, "@W{@x{v4fnmaddss #Vo,#Ho,#Mo|%c}|%c}"},
    {Evex3, 0x00, 0x42, "@W{vdbpsadbw #Vx,#Hx,#Wx,#Ib|%c}"},
    {Evex3, 0x00, 0x70, "@W{%c|vpshldw #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0x00, 0x72, "@W{%c|vpshrdw #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x00, "@W{%c|vpermq  #Vx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x01, "@W{%c|vpermpd #Vx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x03, "@W{valignd #Vx,#Hx,#Wx,#Ib|valignq #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x04, "@W{vpermilps #Vx,#Wx,#Ib|%c}"},
    {Evex3, 0x66, 0x05, "@W{%c|vpermilpd #Vx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x08, "@S@W{vrndscaleps #Vx,#Wx,#Ib|%c}"},
    {Evex3, 0x66, 0x09, "@S@W{%c|vrndscalepd #Vx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x0A, "@S@W{@x{vrndscaless #Vo,#Ho,#Md,#Ib|vrndscaless #Vo,#Ho,#Uo,#Ib}|%c}"},
    {Evex3, 0x66, 0x0B, "@S@W{%c|@x{vrndscalesd #Vo,#Ho,#Mq,#Ib|vrndscalesd #Vo,#Ho,#Uo,#Ib}}"},
    {Evex3, 0x66, 0x0F, "vpalignr #Vx,#Hx,#Wx,#Ib"},
    {Evex3, 0x66, 0x14, "@x{vpextrb #Mb,#Vx,#Ib|vpextrb #Rd,#Vx,#Ib}"},
    {Evex3, 0x66, 0x15, "@x{vpextrw #Mj,#Vx,#Ib|vpextrw #Rd,#Vx,#Ib}"},
    {Evex3, 0x66, 0x16, "@W{@x{vpextrd #Mu,#Vx,#Ib|vpextrd #Rd,#Vx,#Ib}|@x{vpextrq #Mh,#Vx,#Ib|vpextrq #Rq,#Vx,#Ib}}"},
    {Evex3, 0x66, 0x17, "@x{vextractps #Mu,#Vx,#Ib|vextractps #Rd,#Vx,#Ib}"},
    {Evex3, 0x66, 0x18, "@W{vinsertf32x4 #Vx,#Hx,#Wo,#Ib|vinsertf64x2 #Vx,#Hx,#Wo,#Ib}"},
    {Evex3, 0x66, 0x19, "@W{vextractf32x4 #Wo,#Vx,#Ib|vextractf64x2 #Wo,#Vx,#Ib}"},
    {Evex3, 0x66, 0x1A, "@W{vinsertf32x8 #Vx,#Hx,#Wh,#Ib|vinsertf64x4 #Vx,#Hx,#Wh,#Ib}"},
    {Evex3, 0x66, 0x1B, "@W{vextractf32x8 #Wh,#Vx,#Ib|vextractf64x4 #Wh,#Vx,#Ib}"},
    {Evex3, 0x66, 0x1E, "@W{vpcmp%ud #X,#Hx,#Wx,#Ii|vpcmp%uq #X,#Hx,#Wx,#Ii}"},
    {Evex3, 0x66, 0x1F, "@W{vpcmp%d #X,#Hx,#Wx,#Ii|vpcmp%q #X,#Hx,#Wx,#Ii}"},
    {Evex3, 0x66, 0x20, "@x{vpinsrb #Vx,#Hx,#Mb,#Ib|vpinsrb #Vx,#Hx,#Rd,#Ib}"},
    {Evex3, 0x66, 0x21, "@W{@x{vinsertps #Vx,#Hx,#Mu,#Ib|vinsertps #Vx,#Hx,#Ux,#Ib}|%c}"},
    {Evex3, 0x66, 0x22, "@W{@x{vpinsrd #Vx,#Hx,#Mu,#Ib|vpinsrd #Vx,#Hx,#Rd,#Ib}|@x{vpinsrq #Vx,#Hx,#Mh,#Ib|vpinsrq #Vx,#Hx,#Rq,#Ib}}"},
    {Evex3, 0x66, 0x23, "@W{vshuff32x4 #Vx,#Hx,#Wx,#Ib|vshuff64x2 #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x25, "@W{vpternlogd #Vx,#Hx,#Wx,#Ib|vpternlogq #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x26, "@S@W{vgetmantps #Vx,#Wx,#Ib|vgetmantpd #Vx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x27, "@S@W{@x{vgetmantss #Vo,#Ho,#Md,#Ib|vgetmantss #Vo,#Ho,#Uo,#Ib}|@x{vgetmantsd #Vo,#Ho,#Mq,#Ib|vgetmantsd #Vo,#Ho,#Uo,#Ib}}"},
    {Evex3, 0x66, 0x38, "@W{vinserti32x4 #Vx,#Hx,#Wo,#Ib|vinserti64x2 #Vx,#Hx,#Wo,#Ib}"},
    {Evex3, 0x66, 0x39, "@W{vextracti32x4 #Wo,#Vx,#Ib|vextracti64x2 #Wo,#Vx,#Ib}"},
    {Evex3, 0x66, 0x3A, "@W{vinserti32x8 #Vx,#Hx,#Wh,#Ib|vinserti64x4 #Vx,#Hx,#Wh,#Ib}"},
    {Evex3, 0x66, 0x3B, "@W{vextracti32x8 #Wh,#Vx,#Ib|vextracti64x4 #Wh,#Vx,#Ib}"},
    {Evex3, 0x66, 0x3E, "@W{vpcmp%ub #X,#Hx,#Wx,#Ii|vpcmp%uw #X,#Hx,#Wx,#Ii}"},
    {Evex3, 0x66, 0x3F, "@W{vpcmp%b #X,#Hx,#Wx,#Ii|vpcmp%w #X,#Hx,#Wx,#Ii}"},
    {Evex3, 0x66, 0x42, "@W{vdbpsadbw #Vx,#Hx,#Wx,#Ib|%c}"},
    {Evex3, 0x66, 0x43, "@W{vshufi32x4 #Vx,#Hx,#Wx,#Ib|vshufi64x2 #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x44, "vpclmulqdq #Vx,#Hx,#Wx,#Ib"},
    {Evex3, 0x66, 0x50, "@S@W{vrangeps #Vx,#Hx,#Wx,#Ib|vrangepd #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x51, "@S@W{@x{vrangess #Vo,#Ho,#Md,#Ib|vrangess #Vo,#Ho,#Uo,#Ib}|@x{vrangesd #Vo,#Ho,#Mq,#Ib|vrangesd #Vo,#Ho,#Uo,#Ib}}"},
    {Evex3, 0x66, 0x54, "@S@W{vfixupimmps #Vx,#Hx,#Wx,#Ib|vfixupimmpd #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x55, "@S@W{@x{vfixupimmss #Vo,#Ho,#Md,#Ib|vfixupimmss #Vo,#Ho,#Uo,#Ib}|@x{vfixupimmsd #Vo,#Ho,#Mq,#Ib|vfixupimmsd #Vo,#Ho,#Uo,#Ib}}"},
    {Evex3, 0x66, 0x56, "@S@W{vreduceps #Vx,#Wx,#Ib|vreducepd #Vx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x57, "@S@W{@x{vreducess #Vo,#Ho,#Md,#Ib|vreducess #Vo,#Ho,#Uo,#Ib}|@x{vreducesd #Vo,#Ho,#Mq,#Ib|vreducesd #Vo,#Ho,#Uo,#Ib}}"},
    {Evex3, 0x66, 0x66, "@W{vfpclassps #X,#Wx,#Ib|vfpclasspd #X,#Wx,#Ib}"},
    {Evex3, 0x66, 0x67, "@W{@x{vfpclassss #X,#Md,#Ib|vfpclassss #X,#Uo,#Ib}|@x{vfpclasssd #X,#Mq,#Ib|vfpclasssd #X,#Uo,#Ib}}"},
    {Evex3, 0x66, 0x70, "@W{%c|vpshldw #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x71, "@W{vpshldd #Vx,#Hx,#Wx,#Ib|vpshldq #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x72, "@W{%c|vpshrdw #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0x66, 0x73, "@W{vpshrdd #Vx,#Hx,#Wx,#Ib|vpshrdq #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0x66, 0xCE, "@W{%c|vgf2p8affineqb #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0x66, 0xCF, "@W{%c|vgf2p8affineinvqb #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0xF3, 0x42, "@W{vdbpsadbw #Vx,#Hx,#Wx,#Ib|%c}"},
    {Evex3, 0xF3, 0x70, "@W{%c|vpshldw #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0xF3, 0x72, "@W{%c|vpshrdw #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0xF2, 0x42, "@W{vdbpsadbw #Vx,#Hx,#Wx,#Ib|%c}"},
    {Evex3, 0xF2, 0x70, "@W{%c|vpshldw #Vx,#Hx,#Wx,#Ib}"},
    {Evex3, 0xF2, 0x72, "@W{%c|vpshrdw #Vx,#Hx,#Wx,#Ib}"},
    // Register forms of 0F 01.
    {Ext01, 0x00, 0xC0, "enclv"},
    {Ext01, 0x00, 0xC1, "vmcall"},
    {Ext01, 0x00, 0xC2, "vmlaunch"},
    {Ext01, 0x00, 0xC3, "vmresume"},
    {Ext01, 0x00, 0xC4, "vmxoff"},
    {Ext01, 0x00, 0xC5, "pconfig"},
    {Ext01, 0x00, 0xC6, "wrmsrns"},
    {Ext01, 0x00, 0xC8, "monitor"},
    {Ext01, 0x00, 0xC9, "mwait"},
    {Ext01, 0x00, 0xCA, "clac"},
    {Ext01, 0x00, 0xCB, "stac"},
    {Ext01, 0x00, 0xCF, "encls"},
    {Ext01, 0x00, 0xD0, "xgetbv"},
    {Ext01, 0x00, 0xD1, "xsetbv"},
    {Ext01, 0x00, 0xD4, "vmfunc"},
    {Ext01, 0x00, 0xD5, "xend"},
    {Ext01, 0x00, 0xD6, "xtest"},
    {Ext01, 0x00, 0xD7, "enclu"},
    {Ext01, 0x00, 0xD8, "vmrun"},
    {Ext01, 0x00, 0xD9, "vmmcall"},
    {Ext01, 0x00, 0xDA, "vmload"},
    {Ext01, 0x00, 0xDB, "vmsave"},
    {Ext01, 0x00, 0xDC, "stgi"},
    {Ext01, 0x00, 0xDD, "clgi"},
    {Ext01, 0x00, 0xDE, "skinit"},
    {Ext01, 0x00, 0xDF, "invlpga"},
    {Ext01, 0x00, 0xE8, "serialize"},
    {Ext01, 0x00, 0xEE, "rdpkru"},
    {Ext01, 0x00, 0xEF, "wrpkru"},
    {Ext01, 0x00, 0xF8, "swapgs"},
    {Ext01, 0x00, 0xF9, "rdtscp"},
    {Ext01, 0x00, 0xFA, "monitorx"},
    {Ext01, 0x00, 0xFB, "mwaitx"},
    {Ext01, 0x00, 0xFC, "clzero"},
    {Ext01, 0x00, 0xFD, "rdpru"},
    {Ext01, 0x00, 0xFE, "invlpgb"},
    {Ext01, 0x00, 0xFF, "tlbsync"},
    {Ext01, 0x66, 0xCC, "tdcall"},
    {Ext01, 0x66, 0xCD, "seamret"},
    {Ext01, 0x66, 0xCE, "seamops"},
    {Ext01, 0x66, 0xCF, "seamcall"},
    {Ext01, 0xF3, 0xC6, "wrmsrlist"},
    {Ext01, 0xF3, 0xD9, "vmgexit"},
    {Ext01, 0xF3, 0xE8, "setssbsy"},
    {Ext01, 0xF3, 0xEA, "saveprevssp"},
    {Ext01, 0xF3, 0xEC, "uiret"},
    {Ext01, 0xF3, 0xED, "testui"},
    {Ext01, 0xF3, 0xEE, "clui"},
    {Ext01, 0xF3, 0xEF, "stui"},
    {Ext01, 0xF3, 0xFA, "mcommit"},
    {Ext01, 0xF3, 0xFD, "rmpquery"},
    {Ext01, 0xF3, 0xFE, "rmpadjust"},
    {Ext01, 0xF3, 0xFF, "psmash"},
    {Ext01, 0xF2, 0xC6, "rdmsrlist"},
    {Ext01, 0xF2, 0xD9, "vmgexit"},
    {Ext01, 0xF2, 0xE8, "xsusldtrk"},
    {Ext01, 0xF2, 0xE9, "xresldtrk"},
    {Ext01, 0xF2, 0xFE, "rmpupdate"},
    {Ext01, 0xF2, 0xFF, "pvalidate"},
    // Three-byte, VEX and the remaining two-byte rows.
    {TwoByte, 0x00, 0x0E, "femms"},
    {TwoByte, 0x00, 0x2A, "cvtpi2ps #Vx,#Qq"},
    {TwoByte, 0x00, 0x2B, "@x{movntps #M,#Vx|%c}"},
    {TwoByte, 0x00, 0x2C, "cvttps2pi #Pq,#Wx"},
    {TwoByte, 0x00, 0x2D, "cvtps2pi #Pq,#Wx"},
    {TwoByte, 0x00, 0x37, "getsec"},
    {TwoByte, 0x00, 0x52, "rsqrtps #Vx,#Wx"},
    {TwoByte, 0x00, 0x53, "rcpps   #Vx,#Wx"},
    {TwoByte, 0x00, 0x70, "pshufw  #Pq,#Qq,#Ib"},
    {TwoByte, 0x00, 0x78, "vmread  #Eq,#Gq"},
    {TwoByte, 0x00, 0x79, "vmwrite #Gq,#Eq"},
    {TwoByte, 0x00, 0xB9, "ud1     #Gv,#Ev"},
    {TwoByte, 0x00, 0xC4, "pinsrw  #Pq,#Ed,#Ib"},
    {TwoByte, 0x00, 0xC5, "@x{%c|pextrw  #Gd,#Qq,#Ib}"},
    {TwoByte, 0x00, 0xD4, "paddq   #Pq,#Qq"},
    {TwoByte, 0x00, 0xD7, "@x{%c|pmovmskb #Gy,#Qq}"},
    {TwoByte, 0x00, 0xDA, "pminub  #Pq,#Qq"},
    {TwoByte, 0x00, 0xDE, "pmaxub  #Pq,#Qq"},
    {TwoByte, 0x00, 0xE0, "pavgb   #Pq,#Qq"},
    {TwoByte, 0x00, 0xE3, "pavgw   #Pq,#Qq"},
    {TwoByte, 0x00, 0xE4, "pmulhuw #Pq,#Qq"},
    {TwoByte, 0x00, 0xE7, "@x{movntq  #M,#Pq|%c}"},
    {TwoByte, 0x00, 0xEA, "pminsw  #Pq,#Qq"},
    {TwoByte, 0x00, 0xEE, "pmaxsw  #Pq,#Qq"},
    {TwoByte, 0x00, 0xF4, "pmuludq #Pq,#Qq"},
    {TwoByte, 0x00, 0xF6, "psadbw  #Pq,#Qq"},
    {TwoByte, 0x00, 0xF7, "@x{%c|maskmovq #Pq,#Qq}"},
    {TwoByte, 0x00, 0xFB, "psubq   #Pq,#Qq"},
    {TwoByte, 0x00, 0xFF, "ud0     #Gv,#Ev"},
    {TwoByte, 0x66, 0x2A, "cvtpi2pd #Vx,#Qq"},
    {TwoByte, 0x66, 0x2B, "@x{movntpd #M,#Vx|%c}"},
    {TwoByte, 0x66, 0x2C, "cvttpd2pi #Pq,#Wx"},
    {TwoByte, 0x66, 0x2D, "cvtpd2pi #Pq,#Wx"},
    {TwoByte, 0x66, 0x78, "@x{%c|extrq   #Ux,#Ib,#Ib}"},
    {TwoByte, 0x66, 0x79, "@x{%c|extrq   #Vx,#Ux}"},
    {TwoByte, 0x66, 0x7C, "haddpd  #Vx,#Wx"},
    {TwoByte, 0x66, 0x7D, "hsubpd  #Vx,#Wx"},
    {TwoByte, 0x66, 0xC4, "pinsrw  #Vx,#Ed,#Ib"},
    {TwoByte, 0x66, 0xC5, "@x{%c|pextrw  #Gd,#Ux,#Ib}"},
    {TwoByte, 0x66, 0xD0, "addsubpd #Vx,#Wx"},
    {TwoByte, 0x66, 0xF7, "@x{%c|maskmovdqu #Vx,#Ux}"},
    {TwoByte, 0xF3, 0x2B, "@x{movntss #M,#Vx|%c}"},
    {TwoByte, 0xF3, 0x52, "rsqrtss #Vx,#Wx"},
    {TwoByte, 0xF3, 0x53, "rcpss   #Vx,#Wx"},
    {TwoByte, 0xF3, 0xD6, "@x{%c|movq2dq #Vx,#Qq}"},
    {TwoByte, 0xF2, 0x2B, "@x{movntsd #M,#Vx|%c}"},
    {TwoByte, 0xF2, 0x78, "@x{%c|insertq #Vx,#Ux,#Ib,#Ib}"},
    {TwoByte, 0xF2, 0x79, "@x{%c|insertq #Vx,#Ux}"},
    {TwoByte, 0xF2, 0x7C, "haddps  #Vx,#Wx"},
    {TwoByte, 0xF2, 0x7D, "hsubps  #Vx,#Wx"},
    {TwoByte, 0xF2, 0xD0, "addsubps #Vx,#Wx"},
    {TwoByte, 0xF2, 0xD6, "@x{%c|movdq2q #Pq,#Ux}"},
    {TwoByte, 0xF2, 0xF0, "@x{lddqu   #Vx,#M|%c}"},
    {Three38, 0x00, 0x00, "pshufb  #Pq,#Qq"},
    {Three38, 0x00, 0x01, "phaddw  #Pq,#Qq"},
    {Three38, 0x00, 0x02, "phaddd  #Pq,#Qq"},
    {Three38, 0x00, 0x03, "phaddsw #Pq,#Qq"},
    {Three38, 0x00, 0x04, "pmaddubsw #Pq,#Qq"},
    {Three38, 0x00, 0x05, "phsubw  #Pq,#Qq"},
    {Three38, 0x00, 0x06, "phsubd  #Pq,#Qq"},
    {Three38, 0x00, 0x07, "phsubsw #Pq,#Qq"},
    {Three38, 0x00, 0x08, "psignb  #Pq,#Qq"},
    {Three38, 0x00, 0x09, "psignw  #Pq,#Qq"},
    {Three38, 0x00, 0x0A, "psignd  #Pq,#Qq"},
    {Three38, 0x00, 0x0B, "pmulhrsw #Pq,#Qq"},
    {Three38, 0x00, 0x1C, "pabsb   #Pq,#Qq"},
    {Three38, 0x00, 0x1D, "pabsw   #Pq,#Qq"},
    {Three38, 0x00, 0x1E, "pabsd   #Pq,#Qq"},
    {Three38, 0x00, 0xC8, "sha1nexte #Vx,#Wx"},
    {Three38, 0x00, 0xC9, "sha1msg1 #Vx,#Wx"},
    {Three38, 0x00, 0xCA, "sha1msg2 #Vx,#Wx"},
    {Three38, 0x00, 0xCB, "sha256rnds2 #Vx,#Wx,xmm0"},
    {Three38, 0x00, 0xCC, "sha256msg1 #Vx,#Wx"},
    {Three38, 0x00, 0xCD, "sha256msg2 #Vx,#Wx"},
    {Three38, 0x00, 0xF0, "@x{movbe   #Gv,#M|%c}"},
    {Three38, 0x00, 0xF1, "@x{movbe   #M,#Gv|%c}"},
    {Three38, 0x00, 0xF6, "@W{@x{wrssd   #M,#Gd|%c}|@x{wrssq   #M,#Gq|%c}}"},
    {Three38, 0x00, 0xF9, "@x{movdiri #M,#Gy|%c}"},
    {Three38, 0x00, 0xFC, "@x{aadd    #M,#Gy|%c}"},
    {Three38, 0x66, 0x00, "pshufb  #Vx,#Wx"},
    {Three38, 0x66, 0x01, "phaddw  #Vx,#Wx"},
    {Three38, 0x66, 0x02, "phaddd  #Vx,#Wx"},
    {Three38, 0x66, 0x03, "phaddsw #Vx,#Wx"},
    {Three38, 0x66, 0x04, "pmaddubsw #Vx,#Wx"},
    {Three38, 0x66, 0x05, "phsubw  #Vx,#Wx"},
    {Three38, 0x66, 0x06, "phsubd  #Vx,#Wx"},
    {Three38, 0x66, 0x07, "phsubsw #Vx,#Wx"},
    {Three38, 0x66, 0x08, "psignb  #Vx,#Wx"},
    {Three38, 0x66, 0x09, "psignw  #Vx,#Wx"},
    {Three38, 0x66, 0x0A, "psignd  #Vx,#Wx"},
    {Three38, 0x66, 0x0B, "pmulhrsw #Vx,#Wx"},
    {Three38, 0x66, 0x10, "pblendvb #Vx,#Wx,xmm0"},
    {Three38, 0x66, 0x14, "blendvps #Vx,#Wx,xmm0"},
    {Three38, 0x66, 0x15, "blendvpd #Vx,#Wx,xmm0"},
    {Three38, 0x66, 0x17, "ptest   #Vx,#Wx"},
    {Three38, 0x66, 0x1C, "pabsb   #Vx,#Wx"},
    {Three38, 0x66, 0x1D, "pabsw   #Vx,#Wx"},
    {Three38, 0x66, 0x1E, "pabsd   #Vx,#Wx"},
    {Three38, 0x66, 0x20, "pmovsxbw #Vx,#Wx"},
    {Three38, 0x66, 0x21, "pmovsxbd #Vx,#Wx"},
    {Three38, 0x66, 0x22, "pmovsxbq #Vx,#Wx"},
    {Three38, 0x66, 0x23, "pmovsxwd #Vx,#Wx"},
    {Three38, 0x66, 0x24, "pmovsxwq #Vx,#Wx"},
    {Three38, 0x66, 0x25, "pmovsxdq #Vx,#Wx"},
    {Three38, 0x66, 0x28, "pmuldq  #Vx,#Wx"},
    {Three38, 0x66, 0x29, "pcmpeqq #Vx,#Wx"},
    {Three38, 0x66, 0x2A, "@x{movntdqa #Vx,#M|%c}"},
    {Three38, 0x66, 0x2B, "packusdw #Vx,#Wx"},
    {Three38, 0x66, 0x30, "pmovzxbw #Vx,#Wx"},
    {Three38, 0x66, 0x31, "pmovzxbd #Vx,#Wx"},
    {Three38, 0x66, 0x32, "pmovzxbq #Vx,#Wx"},
    {Three38, 0x66, 0x33, "pmovzxwd #Vx,#Wx"},
    {Three38, 0x66, 0x34, "pmovzxwq #Vx,#Wx"},
    {Three38, 0x66, 0x35, "pmovzxdq #Vx,#Wx"},
    {Three38, 0x66, 0x37, "pcmpgtq #Vx,#Wx"},
    {Three38, 0x66, 0x38, "pminsb  #Vx,#Wx"},
    {Three38, 0x66, 0x39, "pminsd  #Vx,#Wx"},
    {Three38, 0x66, 0x3A, "pminuw  #Vx,#Wx"},
    {Three38, 0x66, 0x3B, "pminud  #Vx,#Wx"},
    {Three38, 0x66, 0x3C, "pmaxsb  #Vx,#Wx"},
    {Three38, 0x66, 0x3D, "pmaxsd  #Vx,#Wx"},
    {Three38, 0x66, 0x3E, "pmaxuw  #Vx,#Wx"},
    {Three38, 0x66, 0x3F, "pmaxud  #Vx,#Wx"},
    {Three38, 0x66, 0x40, "pmulld  #Vx,#Wx"},
    {Three38, 0x66, 0x41, "phminposuw #Vx,#Wx"},
    {Three38, 0x66, 0x80, "@x{invept  #Gq,#M|%c}"},
    {Three38, 0x66, 0x81, "@x{invvpid #Gq,#M|%c}"},
    {Three38, 0x66, 0x82, "@x{invpcid #Gq,#M|%c}"},
    {Three38, 0x66, 0xCF, "gf2p8mulb #Vx,#Wx"},
    {Three38, 0x66, 0xDB, "aesimc  #Vx,#Wx"},
    {Three38, 0x66, 0xDC, "aesenc  #Vx,#Wx"},
    {Three38, 0x66, 0xDD, "aesenclast #Vx,#Wx"},
    {Three38, 0x66, 0xDE, "aesdec  #Vx,#Wx"},
    {Three38, 0x66, 0xDF, "aesdeclast #Vx,#Wx"},
    {Three38, 0x66, 0xF0, "@W{@x{movbe   #Gw,#M|%c}|@x{movbe   #Gq,#M|%c}}"},
    {Three38, 0x66, 0xF1, "@W{@x{movbe   #M,#Gw|%c}|@x{movbe   #M,#Gq|%c}}"},
    {Three38, 0x66, 0xF5, "@W{@x{wrussd  #M,#Gd|%c}|@x{wrussq  #M,#Gq|%c}}"},
    {Three38, 0x66, 0xF6, "adcx    #Gy,#Ey"},
    {Three38, 0x66, 0xF8, "@x{movdir64b #Gq,#M|%c}"},
    {Three38, 0x66, 0xFC, "@x{aand    #M,#Gy|%c}"},
    {Three38, 0xF3, 0xDC, "@x{aesenc128kl #Vx,#M|loadiwkey #Vx,#Ux}"},
    {Three38, 0xF3, 0xDD, "@x{aesdec128kl #Vx,#M|%c}"},
    {Three38, 0xF3, 0xDE, "@x{aesenc256kl #Vx,#M|%c}"},
    {Three38, 0xF3, 0xDF, "@x{aesdec256kl #Vx,#M|%c}"},
    {Three38, 0xF3, 0xF6, "adox    #Gy,#Ey"},
    {Three38, 0xF3, 0xF8, "@x{enqcmds #Gq,#M|%c}"},
    {Three38, 0xF3, 0xFA, "@x{%c|encodekey128 #Gd,#Rd}"},
    {Three38, 0xF3, 0xFB, "@x{%c|encodekey256 #Gd,#Rd}"},
    {Three38, 0xF3, 0xFC, "@x{axor    #M,#Gy|%c}"},
    {Three38, 0xF2, 0xF0, "crc32   #Gy,#Eb"},
    {Three38, 0xF2, 0xF1, "crc32   #Gy,#Ev"},
    {Three38, 0xF2, 0xF8, "@x{enqcmd  #Gq,#M|%c}"},
    {Three38, 0xF2, 0xFC, "@x{aor     #M,#Gy|%c}"},
    {Three3A, 0x00, 0x0F, "palignr #Pq,#Qq,#Ib"},
    {Three3A, 0x00, 0xCC, "sha1rnds4 #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0x08, "roundps #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0x09, "roundpd #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0x0A, "roundss #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0x0B, "roundsd #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0x0C, "blendps #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0x0D, "blendpd #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0x0E, "pblendw #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0x0F, "palignr #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0x14, "pextrb  #Ed,#Vx,#Ib"},
    {Three3A, 0x66, 0x15, "pextrw  #Ed,#Vx,#Ib"},
    {Three3A, 0x66, 0x16, "@W{pextrd  #Ed,#Vx,#Ib|pextrq  #Eq,#Vx,#Ib}"},
    {Three3A, 0x66, 0x17, "extractps #Ed,#Vx,#Ib"},
    {Three3A, 0x66, 0x20, "pinsrb  #Vx,#Ed,#Ib"},
    {Three3A, 0x66, 0x21, "insertps #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0x22, "@W{pinsrd  #Vx,#Ed,#Ib|pinsrq  #Vx,#Eq,#Ib}"},
    {Three3A, 0x66, 0x40, "dpps    #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0x41, "dppd    #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0x42, "mpsadbw #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0x44, "pclmul%qdq #Vx,#Wx,#Il"},
    {Three3A, 0x66, 0x60, "@W{pcmpestrm #Vx,#Wx,#Ib|pcmpestrmq #Vx,#Wx,#Ib}"},
    {Three3A, 0x66, 0x61, "@W{pcmpestri #Vx,#Wx,#Ib|pcmpestriq #Vx,#Wx,#Ib}"},
    {Three3A, 0x66, 0x62, "pcmpistrm #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0x63, "pcmpistri #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0xCE, "gf2p8affineqb #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0xCF, "gf2p8affineinvqb #Vx,#Wx,#Ib"},
    {Three3A, 0x66, 0xDF, "aeskeygenassist #Vx,#Wx,#Ib"},
    {Vex1, 0x00, 0x10, "vmovups #Vx,#Wx"},
    {Vex1, 0x00, 0x11, "vmovups #Wx,#Vx"},
    {Vex1, 0x00, 0x12, "@L{@x{vmovlps #Vx,#Hx,#M|vmovhlps #Vx,#Hx,#Ux}|%c}"},
    {Vex1, 0x00, 0x13, "@L{@x{vmovlps #M,#Vx|%c}|%c}"},
    {Vex1, 0x00, 0x14, "vunpcklps #Vx,#Hx,#Wx"},
    {Vex1, 0x00, 0x15, "vunpckhps #Vx,#Hx,#Wx"},
    {Vex1, 0x00, 0x16, "@L{@x{vmovhps #Vx,#Hx,#M|vmovlhps #Vx,#Hx,#Ux}|%c}"},
    {Vex1, 0x00, 0x17, "@L{@x{vmovhps #M,#Vx|%c}|%c}"},
    {Vex1, 0x00, 0x28, "vmovaps #Vx,#Wx"},
    {Vex1, 0x00, 0x29, "vmovaps #Wx,#Vx"},
    {Vex1, 0x00, 0x2B, "@x{vmovntps #M,#Vx|%c}"},
    {Vex1, 0x00, 0x2E, "vucomiss #Vo,#Wo"},
    {Vex1, 0x00, 0x2F, "vcomiss #Vo,#Wo"},
    {Vex1, 0x00, 0x41, "@L{%c|@W{@x{%c|kandw   #X,#Hm,#B}|@x{%c|kandq   #X,#Hm,#B}}}"},
    {Vex1, 0x00, 0x42, "@L{%c|@W{@x{%c|kandnw  #X,#Hm,#B}|@x{%c|kandnq  #X,#Hm,#B}}}"},
    {Vex1, 0x00, 0x44, "@L{@W{@x{%c|knotw   #X,#B}|@x{%c|knotq   #X,#B}}|%c}"},
    {Vex1, 0x00, 0x45, "@L{%c|@W{@x{%c|korw    #X,#Hm,#B}|@x{%c|korq    #X,#Hm,#B}}}"},
    {Vex1, 0x00, 0x46, "@L{%c|@W{@x{%c|kxnorw  #X,#Hm,#B}|@x{%c|kxnorq  #X,#Hm,#B}}}"},
    {Vex1, 0x00, 0x47, "@L{%c|@W{@x{%c|kxorw   #X,#Hm,#B}|@x{%c|kxorq   #X,#Hm,#B}}}"},
    {Vex1, 0x00, 0x4A, "@L{%c|@W{@x{%c|kaddw   #X,#Hm,#B}|@x{%c|kaddq   #X,#Hm,#B}}}"},
    {Vex1, 0x00, 0x4B, "@L{%c|@W{@x{%c|kunpckwd #X,#Hm,#B}|@x{%c|kunpckdq #X,#Hm,#B}}}"},
    {Vex1, 0x00, 0x50, "@x{%c|vmovmskps #Gy,#Ux}"},
    {Vex1, 0x00, 0x51, "vsqrtps #Vx,#Wx"},
    {Vex1, 0x00, 0x52, "vrsqrtps #Vx,#Wx"},
    {Vex1, 0x00, 0x53, "vrcpps  #Vx,#Wx"},
    {Vex1, 0x00, 0x54, "vandps  #Vx,#Hx,#Wx"},
    {Vex1, 0x00, 0x55, "vandnps #Vx,#Hx,#Wx"},
    {Vex1, 0x00, 0x56, "vorps   #Vx,#Hx,#Wx"},
    {Vex1, 0x00, 0x57, "vxorps  #Vx,#Hx,#Wx"},
    {Vex1, 0x00, 0x58, "vaddps  #Vx,#Hx,#Wx"},
    {Vex1, 0x00, 0x59, "vmulps  #Vx,#Hx,#Wx"},
    {Vex1, 0x00, 0x5A, "vcvtps2pd #Vx,#Wo"},
    {Vex1, 0x00, 0x5B, "vcvtdq2ps #Vx,#Wx"},
    {Vex1, 0x00, 0x5C, "vsubps  #Vx,#Hx,#Wx"},
    {Vex1, 0x00, 0x5D, "vminps  #Vx,#Hx,#Wx"},
    {Vex1, 0x00, 0x5E, "vdivps  #Vx,#Hx,#Wx"},
    {Vex1, 0x00, 0x5F, "vmaxps  #Vx,#Hx,#Wx"},
    {Vex1, 0x00, 0x77, "@L{vzeroupper|vzeroall}"},
    {Vex1, 0x00, 0x90, "@L{@W{kmovw   #X,#B|kmovq   #X,#B}|%c}"},
    {Vex1, 0x00, 0x91, "@L{@W{@x{kmovw   #M,#X|%c}|@x{kmovq   #M,#X|%c}}|%c}"},
    {Vex1, 0x00, 0x92, "@L{@W{@x{%c|kmovw   #X,#Rd}|%c}|%c}"},
    {Vex1, 0x00, 0x93, "@L{@W{@x{%c|kmovw   #Gd,#B}|%c}|%c}"},
    {Vex1, 0x00, 0x98, "@L{@W{@x{%c|kortestw #X,#B}|@x{%c|kortestq #X,#B}}|%c}"},
    {Vex1, 0x00, 0x99, "@L{@W{@x{%c|ktestw  #X,#B}|@x{%c|ktestq  #X,#B}}|%c}"},
    {Vex1, 0x00, 0xC2, "vcmp%ps  #Vx,#Hx,#Wx,#Ic"},
    {Vex1, 0x00, 0xC6, "vshufps #Vx,#Hx,#Wx,#Ib"},
    {Vex1, 0x66, 0x10, "vmovupd #Vx,#Wx"},
    {Vex1, 0x66, 0x11, "vmovupd #Wx,#Vx"},
    {Vex1, 0x66, 0x12, "@L{@x{vmovlpd #Vx,#Hx,#M|%c}|%c}"},
    {Vex1, 0x66, 0x13, "@L{@x{vmovlpd #M,#Vx|%c}|%c}"},
    {Vex1, 0x66, 0x14, "vunpcklpd #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x15, "vunpckhpd #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x16, "@L{@x{vmovhpd #Vx,#Hx,#M|%c}|%c}"},
    {Vex1, 0x66, 0x17, "@L{@x{vmovhpd #M,#Vx|%c}|%c}"},
    {Vex1, 0x66, 0x28, "vmovapd #Vx,#Wx"},
    {Vex1, 0x66, 0x29, "vmovapd #Wx,#Vx"},
    {Vex1, 0x66, 0x2B, "@x{vmovntpd #M,#Vx|%c}"},
    {Vex1, 0x66, 0x2E, "vucomisd #Vo,#Wo"},
    {Vex1, 0x66, 0x2F, "vcomisd #Vo,#Wo"},
    {Vex1, 0x66, 0x41, "@L{%c|@W{@x{%c|kandb   #X,#Hm,#B}|@x{%c|kandd   #X,#Hm,#B}}}"},
    {Vex1, 0x66, 0x42, "@L{%c|@W{@x{%c|kandnb  #X,#Hm,#B}|@x{%c|kandnd  #X,#Hm,#B}}}"},
    {Vex1, 0x66, 0x44, "@L{@W{@x{%c|knotb   #X,#B}|@x{%c|knotd   #X,#B}}|%c}"},
    {Vex1, 0x66, 0x45, "@L{%c|@W{@x{%c|korb    #X,#Hm,#B}|@x{%c|kord    #X,#Hm,#B}}}"},
    {Vex1, 0x66, 0x46, "@L{%c|@W{@x{%c|kxnorb  #X,#Hm,#B}|@x{%c|kxnord  #X,#Hm,#B}}}"},
    {Vex1, 0x66, 0x47, "@L{%c|@W{@x{%c|kxorb   #X,#Hm,#B}|@x{%c|kxord   #X,#Hm,#B}}}"},
    {Vex1, 0x66, 0x4A, "@L{%c|@W{@x{%c|kaddb   #X,#Hm,#B}|@x{%c|kaddd   #X,#Hm,#B}}}"},
    {Vex1, 0x66, 0x4B, "@L{%c|@W{@x{%c|kunpckbw #X,#Hm,#B}|%c}}"},
    {Vex1, 0x66, 0x50, "@x{%c|vmovmskpd #Gy,#Ux}"},
    {Vex1, 0x66, 0x51, "vsqrtpd #Vx,#Wx"},
    {Vex1, 0x66, 0x54, "vandpd  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x55, "vandnpd #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x56, "vorpd   #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x57, "vxorpd  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x58, "vaddpd  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x59, "vmulpd  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x5A, "vcvtpd2ps #Vo,#Wx"},
    {Vex1, 0x66, 0x5B, "vcvtps2dq #Vx,#Wx"},
    {Vex1, 0x66, 0x5C, "vsubpd  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x5D, "vminpd  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x5E, "vdivpd  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x5F, "vmaxpd  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x60, "vpunpcklbw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x61, "vpunpcklwd #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x62, "vpunpckldq #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x63, "vpacksswb #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x64, "vpcmpgtb #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x65, "vpcmpgtw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x66, "vpcmpgtd #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x67, "vpackuswb #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x68, "vpunpckhbw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x69, "vpunpckhwd #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x6A, "vpunpckhdq #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x6B, "vpackssdw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x6C, "vpunpcklqdq #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x6D, "vpunpckhqdq #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x6E, "@L{@W{vmovd   #Vx,#Ed|vmovq   #Vx,#Eq}|%c}"},
    {Vex1, 0x66, 0x6F, "vmovdqa #Vx,#Wx"},
    {Vex1, 0x66, 0x70, "vpshufd #Vx,#Wx,#Ib"},
    {Vex1, 0x66, 0x74, "vpcmpeqb #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x75, "vpcmpeqw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x76, "vpcmpeqd #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x77, "@L{vzeroupper|vzeroall}"},
    {Vex1, 0x66, 0x7C, "vhaddpd #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x7D, "vhsubpd #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0x7E, "@L{@W{vmovd   #Ed,#Vx|vmovq   #Eq,#Vx}|%c}"},
    {Vex1, 0x66, 0x7F, "vmovdqa #Wx,#Vx"},
    {Vex1, 0x66, 0x90, "@L{@W{kmovb   #X,#B|kmovd   #X,#B}|%c}"},
    {Vex1, 0x66, 0x91, "@L{@W{@x{kmovb   #M,#X|%c}|@x{kmovd   #M,#X|%c}}|%c}"},
    {Vex1, 0x66, 0x92, "@L{@W{@x{%c|kmovb   #X,#Rd}|%c}|%c}"},
    {Vex1, 0x66, 0x93, "@L{@W{@x{%c|kmovb   #Gd,#B}|%c}|%c}"},
    {Vex1, 0x66, 0x98, "@L{@W{@x{%c|kortestb #X,#B}|@x{%c|kortestd #X,#B}}|%c}"},
    {Vex1, 0x66, 0x99, "@L{@W{@x{%c|ktestb  #X,#B}|@x{%c|ktestd  #X,#B}}|%c}"},
    {Vex1, 0x66, 0xC2, "vcmp%pd  #Vx,#Hx,#Wx,#Ic"},
    {Vex1, 0x66, 0xC4, "@L{vpinsrw #Vx,#Hx,#Ed,#Ib|%c}"},
    {Vex1, 0x66, 0xC5, "@L{@x{%c|vpextrw #Gd,#Ux,#Ib}|%c}"},
    {Vex1, 0x66, 0xC6, "vshufpd #Vx,#Hx,#Wx,#Ib"},
    {Vex1, 0x66, 0xD0, "vaddsubpd #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xD1, "vpsrlw  #Vx,#Hx,#Wo"},
    {Vex1, 0x66, 0xD2, "vpsrld  #Vx,#Hx,#Wo"},
    {Vex1, 0x66, 0xD3, "vpsrlq  #Vx,#Hx,#Wo"},
    {Vex1, 0x66, 0xD4, "vpaddq  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xD5, "vpmullw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xD6, "@L{vmovq   #Wx,#Vx|%c}"},
    {Vex1, 0x66, 0xD7, "@x{%c|vpmovmskb #Gy,#Ux}"},
    {Vex1, 0x66, 0xD8, "vpsubusb #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xD9, "vpsubusw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xDA, "vpminub #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xDB, "vpand   #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xDC, "vpaddusb #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xDD, "vpaddusw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xDE, "vpmaxub #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xDF, "vpandn  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xE0, "vpavgb  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xE1, "vpsraw  #Vx,#Hx,#Wo"},
    {Vex1, 0x66, 0xE2, "vpsrad  #Vx,#Hx,#Wo"},
    {Vex1, 0x66, 0xE3, "vpavgw  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xE4, "vpmulhuw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xE5, "vpmulhw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xE6, "vcvttpd2dq #Vo,#Wx"},
    {Vex1, 0x66, 0xE7, "@x{vmovntdq #M,#Vx|%c}"},
    {Vex1, 0x66, 0xE8, "vpsubsb #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xE9, "vpsubsw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xEA, "vpminsw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xEB, "vpor    #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xEC, "vpaddsb #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xED, "vpaddsw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xEE, "vpmaxsw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xEF, "vpxor   #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xF1, "vpsllw  #Vx,#Hx,#Wo"},
    {Vex1, 0x66, 0xF2, "vpslld  #Vx,#Hx,#Wo"},
    {Vex1, 0x66, 0xF3, "vpsllq  #Vx,#Hx,#Wo"},
    {Vex1, 0x66, 0xF4, "vpmuludq #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xF5, "vpmaddwd #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xF6, "vpsadbw #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xF7, "@L{@x{%c|vmaskmovdqu #Vx,#Ux}|%c}"},
    {Vex1, 0x66, 0xF8, "vpsubb  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xF9, "vpsubw  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xFA, "vpsubd  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xFB, "vpsubq  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xFC, "vpaddb  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xFD, "vpaddw  #Vx,#Hx,#Wx"},
    {Vex1, 0x66, 0xFE, "vpaddd  #Vx,#Hx,#Wx"},
    {Vex1, 0xF3, 0x12, "vmovsldup #Vx,#Wx"},
    {Vex1, 0xF3, 0x16, "vmovshdup #Vx,#Wx"},
    {Vex1, 0xF3, 0x2A, "vcvtsi2ss #Vo,#Ho,#Ey"},
    {Vex1, 0xF3, 0x2C, "vcvttss2si #Gy,#Wo"},
    {Vex1, 0xF3, 0x2D, "vcvtss2si #Gy,#Wo"},
    {Vex1, 0xF3, 0x51, "vsqrtss #Vo,#Ho,#Wo"},
    {Vex1, 0xF3, 0x52, "vrsqrtss #Vo,#Ho,#Wo"},
    {Vex1, 0xF3, 0x53, "vrcpss  #Vo,#Ho,#Wo"},
    {Vex1, 0xF3, 0x58, "vaddss  #Vo,#Ho,#Wo"},
    {Vex1, 0xF3, 0x59, "vmulss  #Vo,#Ho,#Wo"},
    {Vex1, 0xF3, 0x5A, "vcvtss2sd #Vo,#Ho,#Wo"},
    {Vex1, 0xF3, 0x5B, "vcvttps2dq #Vx,#Wx"},
    {Vex1, 0xF3, 0x5C, "vsubss  #Vo,#Ho,#Wo"},
    {Vex1, 0xF3, 0x5D, "vminss  #Vo,#Ho,#Wo"},
    {Vex1, 0xF3, 0x5E, "vdivss  #Vo,#Ho,#Wo"},
    {Vex1, 0xF3, 0x5F, "vmaxss  #Vo,#Ho,#Wo"},
    {Vex1, 0xF3, 0x6F, "vmovdqu #Vx,#Wx"},
    {Vex1, 0xF3, 0x70, "vpshufhw #Vx,#Wx,#Ib"},
    {Vex1, 0xF3, 0x77, "@L{vzeroupper|vzeroall}"},
    {Vex1, 0xF3, 0x7E, "@L{vmovq   #Vx,#Wx|%c}"},
    {Vex1, 0xF3, 0x7F, "vmovdqu #Wx,#Vx"},
    {Vex1, 0xF3, 0xC2, "vcmp%ss  #Vo,#Ho,#Wo,#Ic"},
    {Vex1, 0xF3, 0xE6, "vcvtdq2pd #Vx,#Wo"},
    {Vex1, 0xF2, 0x12, "vmovddup #Vx,#Wx"},
    {Vex1, 0xF2, 0x2A, "vcvtsi2sd #Vo,#Ho,#Ey"},
    {Vex1, 0xF2, 0x2C, "vcvttsd2si #Gy,#Wo"},
    {Vex1, 0xF2, 0x2D, "vcvtsd2si #Gy,#Wo"},
    {Vex1, 0xF2, 0x51, "vsqrtsd #Vo,#Ho,#Wo"},
    {Vex1, 0xF2, 0x58, "vaddsd  #Vo,#Ho,#Wo"},
    {Vex1, 0xF2, 0x59, "vmulsd  #Vo,#Ho,#Wo"},
    {Vex1, 0xF2, 0x5A, "vcvtsd2ss #Vo,#Ho,#Wo"},
    {Vex1, 0xF2, 0x5C, "vsubsd  #Vo,#Ho,#Wo"},
    {Vex1, 0xF2, 0x5D, "vminsd  #Vo,#Ho,#Wo"},
    {Vex1, 0xF2, 0x5E, "vdivsd  #Vo,#Ho,#Wo"},
    {Vex1, 0xF2, 0x5F, "vmaxsd  #Vo,#Ho,#Wo"},
    {Vex1, 0xF2, 0x70, "vpshuflw #Vx,#Wx,#Ib"},
    {Vex1, 0xF2, 0x77, "@L{vzeroupper|vzeroall}"},
    {Vex1, 0xF2, 0x7C, "vhaddps #Vx,#Hx,#Wx"},
    {Vex1, 0xF2, 0x7D, "vhsubps #Vx,#Hx,#Wx"},
    {Vex1, 0xF2, 0x92, "@L{@W{@x{%c|kmovd   #X,#Rd}|@x{%c|kmovq   #X,#Rq}}|%c}"},
    {Vex1, 0xF2, 0x93, "@L{@W{@x{%c|kmovd   #Gd,#B}|@x{%c|kmovq   #Gq,#B}}|%c}"},
    {Vex1, 0xF2, 0xC2, "vcmp%sd  #Vo,#Ho,#Wo,#Ic"},
    {Vex1, 0xF2, 0xD0, "vaddsubps #Vx,#Hx,#Wx"},
    {Vex1, 0xF2, 0xE6, "vcvtpd2dq #Vo,#Wx"},
    {Vex1, 0xF2, 0xF0, "@x{vlddqu  #Vx,#M|%c}"},
    {Vex2, 0x00, 0x49, "@L{@W{@x{ldtilecfg #M|%c}|%c}|%c}"},
    {Vex2, 0x00, 0x50, "@W{vpdpbuud #Vx,#Hx,#Wx|%c}"},
    {Vex2, 0x00, 0x51, "@W{vpdpbuuds #Vx,#Hx,#Wx|%c}"},
    {Vex2, 0x00, 0xB0, "@W{@x{vcvtneoph2ps #Vx,#M|%c}|%c}"},
    {Vex2, 0x00, 0xF2, "@L{andn    #Gy,#Hy,#Ey|%c}"},
    {Vex2, 0x00, 0xF5, "@L{bzhi    #Gy,#Ey,#Hy|%c}"},
    {Vex2, 0x00, 0xF7, "@L{bextr   #Gy,#Ey,#Hy|%c}"},
    {Vex2, 0x66, 0x00, "vpshufb #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x01, "vphaddw #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x02, "vphaddd #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x03, "vphaddsw #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x04, "vpmaddubsw #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x05, "vphsubw #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x06, "vphsubd #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x07, "vphsubsw #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x08, "vpsignb #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x09, "vpsignw #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x0A, "vpsignd #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x0B, "vpmulhrsw #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x0C, "@W{vpermilps #Vx,#Hx,#Wx|%c}"},
    {Vex2, 0x66, 0x0D, "@W{vpermilpd #Vx,#Hx,#Wx|%c}"},
    {Vex2, 0x66, 0x0E, "@W{vtestps #Vx,#Wx|%c}"},
    {Vex2, 0x66, 0x0F, "@W{vtestpd #Vx,#Wx|%c}"},
    {Vex2, 0x66, 0x13, "@W{vcvtph2ps #Vx,#Wo|%c}"},
    {Vex2, 0x66, 0x16, "@L{%c|@W{vpermps #Vx,#Hx,#Wx|%c}}"},
    {Vex2, 0x66, 0x17, "vptest  #Vx,#Wx"},
    {Vex2, 0x66, 0x18, "@W{vbroadcastss #Vx,#Wo|%c}"},
    {Vex2, 0x66, 0x19, "@L{%c|@W{vbroadcastsd #Vx,#Wo|%c}}"},
    {Vex2, 0x66, 0x1A, "@L{%c|@W{@x{vbroadcastf128 #Vx,#M|%c}|%c}}"},
    {Vex2, 0x66, 0x1C, "vpabsb  #Vx,#Wx"},
    {Vex2, 0x66, 0x1D, "vpabsw  #Vx,#Wx"},
    {Vex2, 0x66, 0x1E, "vpabsd  #Vx,#Wx"},
    {Vex2, 0x66, 0x20, "vpmovsxbw #Vx,#Wo"},
    {Vex2, 0x66, 0x21, "vpmovsxbd #Vx,#Wo"},
    {Vex2, 0x66, 0x22, "vpmovsxbq #Vx,#Wo"},
    {Vex2, 0x66, 0x23, "vpmovsxwd #Vx,#Wo"},
    {Vex2, 0x66, 0x24, "vpmovsxwq #Vx,#Wo"},
    {Vex2, 0x66, 0x25, "vpmovsxdq #Vx,#Wo"},
    {Vex2, 0x66, 0x28, "vpmuldq #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x29, "vpcmpeqq #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x2A, "@x{vmovntdqa #Vx,#M|%c}"},
    {Vex2, 0x66, 0x2B, "vpackusdw #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x2C, "@W{@x{vmaskmovps #Vx,#Hx,#M|%c}|%c}"},
    {Vex2, 0x66, 0x2D, "@W{@x{vmaskmovpd #Vx,#Hx,#M|%c}|%c}"},
    {Vex2, 0x66, 0x2E, "@W{@x{vmaskmovps #M,#Hx,#Vx|%c}|%c}"},
    {Vex2, 0x66, 0x2F, "@W{@x{vmaskmovpd #M,#Hx,#Vx|%c}|%c}"},
    {Vex2, 0x66, 0x30, "vpmovzxbw #Vx,#Wo"},
    {Vex2, 0x66, 0x31, "vpmovzxbd #Vx,#Wo"},
    {Vex2, 0x66, 0x32, "vpmovzxbq #Vx,#Wo"},
    {Vex2, 0x66, 0x33, "vpmovzxwd #Vx,#Wo"},
    {Vex2, 0x66, 0x34, "vpmovzxwq #Vx,#Wo"},
    {Vex2, 0x66, 0x35, "vpmovzxdq #Vx,#Wo"},
    {Vex2, 0x66, 0x36, "@L{%c|@W{vpermd  #Vx,#Hx,#Wx|%c}}"},
    {Vex2, 0x66, 0x37, "vpcmpgtq #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x38, "vpminsb #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x39, "vpminsd #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x3A, "vpminuw #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x3B, "vpminud #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x3C, "vpmaxsb #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x3D, "vpmaxsd #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x3E, "vpmaxuw #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x3F, "vpmaxud #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x40, "vpmulld #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0x41, "@L{vphminposuw #Vx,#Wx|%c}"},
    {Vex2, 0x66, 0x45, "@W{vpsrlvd #Vx,#Hx,#Wx|vpsrlvq #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0x46, "@W{vpsravd #Vx,#Hx,#Wx|%c}"},
    {Vex2, 0x66, 0x47, "@W{vpsllvd #Vx,#Hx,#Wx|vpsllvq #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0x49, "@L{@W{@x{sttilecfg #M|%c}|%c}|%c}"},
    {Vex2, 0x66, 0x58, "@W{vpbroadcastd #Vx,#Wo|%c}"},
    {Vex2, 0x66, 0x59, "@W{vpbroadcastq #Vx,#Wo|%c}"},
    {Vex2, 0x66, 0x5A, "@L{%c|@W{@x{vbroadcasti128 #Vx,#M|%c}|%c}}"},
    {Vex2, 0x66, 0x78, "@W{vpbroadcastb #Vx,#Wo|%c}"},
    {Vex2, 0x66, 0x79, "@W{vpbroadcastw #Vx,#Wo|%c}"},
    {Vex2, 0x66, 0x8C, "@W{@x{vpmaskmovd #Vx,#Hx,#M|%c}|@x{vpmaskmovq #Vx,#Hx,#M|%c}}"},
    {Vex2, 0x66, 0x8E, "@W{@x{vpmaskmovd #M,#Hx,#Vx|%c}|@x{vpmaskmovq #M,#Hx,#Vx|%c}}"},
    {Vex2, 0x66, 0x96, "@W{vfmaddsub132ps #Vx,#Hx,#Wx|vfmaddsub132pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0x97, "@W{vfmsubadd132ps #Vx,#Hx,#Wx|vfmsubadd132pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0x98, "@W{vfmadd132ps #Vx,#Hx,#Wx|vfmadd132pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0x99, "@W{vfmadd132ss #Vo,#Ho,#Wo|vfmadd132sd #Vo,#Ho,#Wo}"},
    {Vex2, 0x66, 0x9A, "@W{vfmsub132ps #Vx,#Hx,#Wx|vfmsub132pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0x9B, "@W{vfmsub132ss #Vo,#Ho,#Wo|vfmsub132sd #Vo,#Ho,#Wo}"},
    {Vex2, 0x66, 0x9C, "@W{vfnmadd132ps #Vx,#Hx,#Wx|vfnmadd132pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0x9D, "@W{vfnmadd132ss #Vo,#Ho,#Wo|vfnmadd132sd #Vo,#Ho,#Wo}"},
    {Vex2, 0x66, 0x9E, "@W{vfnmsub132ps #Vx,#Hx,#Wx|vfnmsub132pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0x9F, "@W{vfnmsub132ss #Vo,#Ho,#Wo|vfnmsub132sd #Vo,#Ho,#Wo}"},
    {Vex2, 0x66, 0xA6, "@W{vfmaddsub213ps #Vx,#Hx,#Wx|vfmaddsub213pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0xA7, "@W{vfmsubadd213ps #Vx,#Hx,#Wx|vfmsubadd213pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0xA8, "@W{vfmadd213ps #Vx,#Hx,#Wx|vfmadd213pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0xA9, "@W{vfmadd213ss #Vo,#Ho,#Wo|vfmadd213sd #Vo,#Ho,#Wo}"},
    {Vex2, 0x66, 0xAA, "@W{vfmsub213ps #Vx,#Hx,#Wx|vfmsub213pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0xAB, "@W{vfmsub213ss #Vo,#Ho,#Wo|vfmsub213sd #Vo,#Ho,#Wo}"},
    {Vex2, 0x66, 0xAC, "@W{vfnmadd213ps #Vx,#Hx,#Wx|vfnmadd213pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0xAD, "@W{vfnmadd213ss #Vo,#Ho,#Wo|vfnmadd213sd #Vo,#Ho,#Wo}"},
    {Vex2, 0x66, 0xAE, "@W{vfnmsub213ps #Vx,#Hx,#Wx|vfnmsub213pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0xAF, "@W{vfnmsub213ss #Vo,#Ho,#Wo|vfnmsub213sd #Vo,#Ho,#Wo}"},
    {Vex2, 0x66, 0xB0, "@W{@x{vcvtneeph2ps #Vx,#M|%c}|%c}"},
    {Vex2, 0x66, 0xB1, "@W{@x{vbcstnesh2ps #Vx,#M|%c}|%c}"},
    {Vex2, 0x66, 0xB6, "@W{vfmaddsub231ps #Vx,#Hx,#Wx|vfmaddsub231pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0xB7, "@W{vfmsubadd231ps #Vx,#Hx,#Wx|vfmsubadd231pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0xB8, "@W{vfmadd231ps #Vx,#Hx,#Wx|vfmadd231pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0xB9, "@W{vfmadd231ss #Vo,#Ho,#Wo|vfmadd231sd #Vo,#Ho,#Wo}"},
    {Vex2, 0x66, 0xBA, "@W{vfmsub231ps #Vx,#Hx,#Wx|vfmsub231pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0xBB, "@W{vfmsub231ss #Vo,#Ho,#Wo|vfmsub231sd #Vo,#Ho,#Wo}"},
    {Vex2, 0x66, 0xBC, "@W{vfnmadd231ps #Vx,#Hx,#Wx|vfnmadd231pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0xBD, "@W{vfnmadd231ss #Vo,#Ho,#Wo|vfnmadd231sd #Vo,#Ho,#Wo}"},
    {Vex2, 0x66, 0xBE, "@W{vfnmsub231ps #Vx,#Hx,#Wx|vfnmsub231pd #Vx,#Hx,#Wx}"},
    {Vex2, 0x66, 0xBF, "@W{vfnmsub231ss #Vo,#Ho,#Wo|vfnmsub231sd #Vo,#Ho,#Wo}"},
    {Vex2, 0x66, 0xCF, "@W{vgf2p8mulb #Vx,#Hx,#Wx|%c}"},
    {Vex2, 0x66, 0xDB, "@L{vaesimc #Vx,#Wx|%c}"},
    {Vex2, 0x66, 0xDC, "vaesenc #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0xDD, "vaesenclast #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0xDE, "vaesdec #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0xDF, "vaesdeclast #Vx,#Hx,#Wx"},
    {Vex2, 0x66, 0xE0, "@L{@x{cmpoxadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xE1, "@L{@x{cmpnoxadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xE2, "@L{@x{cmpbxadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xE3, "@L{@x{cmpnbxadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xE4, "@L{@x{cmpzxadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xE5, "@L{@x{cmpnzxadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xE6, "@L{@x{cmpbexadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xE7, "@L{@x{cmpnbexadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xE8, "@L{@x{cmpsxadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xE9, "@L{@x{cmpnsxadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xEA, "@L{@x{cmppxadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xEB, "@L{@x{cmpnpxadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xEC, "@L{@x{cmplxadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xED, "@L{@x{cmpnlxadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xEE, "@L{@x{cmplexadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xEF, "@L{@x{cmpnlexadd #M,#Gy,#Hy|%c}|%c}"},
    {Vex2, 0x66, 0xF7, "@L{shlx    #Gy,#Ey,#Hy|%c}"},
    {Vex2, 0xF3, 0x50, "@W{vpdpbsud #Vx,#Hx,#Wx|%c}"},
    {Vex2, 0xF3, 0x51, "@W{vpdpbsuds #Vx,#Hx,#Wx|%c}"},
    {Vex2, 0xF3, 0xB0, "@W{@x{vcvtneebf162ps #Vx,#M|%c}|%c}"},
    {Vex2, 0xF3, 0xB1, "@W{@x{vbcstnebf162ps #Vx,#M|%c}|%c}"},
    {Vex2, 0xF3, 0xF5, "@L{pext    #Gy,#Hy,#Ey|%c}"},
    {Vex2, 0xF3, 0xF7, "@L{sarx    #Gy,#Ey,#Hy|%c}"},
    {Vex2, 0xF2, 0x50, "@W{vpdpbssd #Vx,#Hx,#Wx|%c}"},
    {Vex2, 0xF2, 0x51, "@W{vpdpbssds #Vx,#Hx,#Wx|%c}"},
    {Vex2, 0xF2, 0xB0, "@W{@x{vcvtneobf162ps #Vx,#M|%c}|%c}"},
    {Vex2, 0xF2, 0xF5, "@L{pdep    #Gy,#Hy,#Ey|%c}"},
    {Vex2, 0xF2, 0xF6, "@L{mulx    #Gy,#Hy,#Ey|%c}"},
    {Vex2, 0xF2, 0xF7, "@L{shrx    #Gy,#Ey,#Hy|%c}"},
    {Vex3, 0x66, 0x00, "@L{%c|@W{%c|vpermq  #Vx,#Wx,#Ib}}"},
    {Vex3, 0x66, 0x01, "@L{%c|@W{%c|vpermpd #Vx,#Wx,#Ib}}"},
    {Vex3, 0x66, 0x02, "@W{vpblendd #Vx,#Hx,#Wx,#Ib|%c}"},
    {Vex3, 0x66, 0x04, "@W{vpermilps #Vx,#Wx,#Ib|%c}"},
    {Vex3, 0x66, 0x05, "@W{vpermilpd #Vx,#Wx,#Ib|%c}"},
    {Vex3, 0x66, 0x06, "@L{%c|@W{vperm2f128 #Vx,#Hx,#Wx,#Ib|%c}}"},
    {Vex3, 0x66, 0x08, "vroundps #Vx,#Wx,#Ib"},
    {Vex3, 0x66, 0x09, "vroundpd #Vx,#Wx,#Ib"},
    {Vex3, 0x66, 0x0A, "vroundss #Vo,#Ho,#Wo,#Ib"},
    {Vex3, 0x66, 0x0B, "vroundsd #Vo,#Ho,#Wo,#Ib"},
    {Vex3, 0x66, 0x0C, "vblendps #Vx,#Hx,#Wx,#Ib"},
    {Vex3, 0x66, 0x0D, "vblendpd #Vx,#Hx,#Wx,#Ib"},
    {Vex3, 0x66, 0x0E, "vpblendw #Vx,#Hx,#Wx,#Ib"},
    {Vex3, 0x66, 0x0F, "vpalignr #Vx,#Hx,#Wx,#Ib"},
    {Vex3, 0x66, 0x14, "@L{vpextrb #Ed,#Vx,#Ib|%c}"},
    {Vex3, 0x66, 0x15, "@L{vpextrw #Ed,#Vx,#Ib|%c}"},
    {Vex3, 0x66, 0x16, "@L{@W{vpextrd #Ed,#Vx,#Ib|vpextrq #Eq,#Vx,#Ib}|%c}"},
    {Vex3, 0x66, 0x17, "@L{vextractps #Ed,#Vx,#Ib|%c}"},
    {Vex3, 0x66, 0x18, "@L{%c|@W{vinsertf128 #Vx,#Hx,#Wo,#Ib|%c}}"},
    {Vex3, 0x66, 0x19, "@L{%c|@W{vextractf128 #Wo,#Vx,#Ib|%c}}"},
    {Vex3, 0x66, 0x1D, "@W{vcvtps2ph #Wo,#Vx,#Ib|%c}"},
    {Vex3, 0x66, 0x20, "@L{vpinsrb #Vx,#Hx,#Ed,#Ib|%c}"},
    {Vex3, 0x66, 0x21, "@L{vinsertps #Vx,#Hx,#Wx,#Ib|%c}"},
    {Vex3, 0x66, 0x22, "@L{@W{vpinsrd #Vx,#Hx,#Ed,#Ib|vpinsrq #Vx,#Hx,#Eq,#Ib}|%c}"},
    {Vex3, 0x66, 0x30, "@L{@W{@x{%c|kshiftrb #X,#B,#Ib}|@x{%c|kshiftrw #X,#B,#Ib}}|%c}"},
    {Vex3, 0x66, 0x31, "@L{@W{@x{%c|kshiftrd #X,#B,#Ib}|@x{%c|kshiftrq #X,#B,#Ib}}|%c}"},
    {Vex3, 0x66, 0x32, "@L{@W{@x{%c|kshiftlb #X,#B,#Ib}|@x{%c|kshiftlw #X,#B,#Ib}}|%c}"},
    {Vex3, 0x66, 0x33, "@L{@W{@x{%c|kshiftld #X,#B,#Ib}|@x{%c|kshiftlq #X,#B,#Ib}}|%c}"},
    {Vex3, 0x66, 0x38, "@L{%c|@W{vinserti128 #Vx,#Hx,#Wo,#Ib|%c}}"},
    {Vex3, 0x66, 0x39, "@L{%c|@W{vextracti128 #Wo,#Vx,#Ib|%c}}"},
    {Vex3, 0x66, 0x40, "vdpps   #Vx,#Hx,#Wx,#Ib"},
    {Vex3, 0x66, 0x41, "@L{vdppd   #Vx,#Hx,#Wx,#Ib|%c}"},
    {Vex3, 0x66, 0x42, "vmpsadbw #Vx,#Hx,#Wx,#Ib"},
    {Vex3, 0x66, 0x44, "vpclmul%qdq #Vx,#Hx,#Wx,#Il"},
    {Vex3, 0x66, 0x46, "@L{%c|@W{vperm2i128 #Vx,#Hx,#Wx,#Ib|%c}}"},
    {Vex3, 0x66, 0x4A, "@W{vblendvps #Vx,#Hx,#Wx,#Yx|%c}"},
    {Vex3, 0x66, 0x4B, "@W{vblendvpd #Vx,#Hx,#Wx,#Yx|%c}"},
    {Vex3, 0x66, 0x4C, "@W{vpblendvb #Vx,#Hx,#Wx,#Yx|%c}"},
    {Vex3, 0x66, 0x5C, "@W{vfmaddsubps #Vx,#Hx,#Wx,#Yx|vfmaddsubps #Vx,#Hx,#Yx,#Wx}"},
    {Vex3, 0x66, 0x5D, "@W{vfmaddsubpd #Vx,#Hx,#Wx,#Yx|vfmaddsubpd #Vx,#Hx,#Yx,#Wx}"},
    {Vex3, 0x66, 0x5E, "@W{vfmsubaddps #Vx,#Hx,#Wx,#Yx|vfmsubaddps #Vx,#Hx,#Yx,#Wx}"},
    {Vex3, 0x66, 0x5F, "@W{vfmsubaddpd #Vx,#Hx,#Wx,#Yx|vfmsubaddpd #Vx,#Hx,#Yx,#Wx}"},
    {Vex3, 0x66, 0x60, "@L{@W{vpcmpestrm #Vx,#Wx,#Ib|vpcmpestrmq #Vx,#Wx,#Ib}|%c}"},
    {Vex3, 0x66, 0x61, "@L{@W{vpcmpestri #Vx,#Wx,#Ib|vpcmpestriq #Vx,#Wx,#Ib}|%c}"},
    {Vex3, 0x66, 0x62, "@L{vpcmpistrm #Vx,#Wx,#Ib|%c}"},
    {Vex3, 0x66, 0x63, "@L{vpcmpistri #Vx,#Wx,#Ib|%c}"},
    {Vex3, 0x66, 0x68, "@W{vfmaddps #Vx,#Hx,#Wx,#Yx|vfmaddps #Vx,#Hx,#Yx,#Wx}"},
    {Vex3, 0x66, 0x69, "@W{vfmaddpd #Vx,#Hx,#Wx,#Yx|vfmaddpd #Vx,#Hx,#Yx,#Wx}"},
    {Vex3, 0x66, 0x6A, "@W{vfmaddss #Vo,#Ho,#Wo,#Yo|vfmaddss #Vo,#Ho,#Yo,#Wo}"},
    {Vex3, 0x66, 0x6B, "@W{vfmaddsd #Vo,#Ho,#Wo,#Yo|vfmaddsd #Vo,#Ho,#Yo,#Wo}"},
    {Vex3, 0x66, 0x6C, "@W{vfmsubps #Vx,#Hx,#Wx,#Yx|vfmsubps #Vx,#Hx,#Yx,#Wx}"},
    {Vex3, 0x66, 0x6D, "@W{vfmsubpd #Vx,#Hx,#Wx,#Yx|vfmsubpd #Vx,#Hx,#Yx,#Wx}"},
    {Vex3, 0x66, 0x6E, "@W{vfmsubss #Vo,#Ho,#Wo,#Yo|vfmsubss #Vo,#Ho,#Yo,#Wo}"},
    {Vex3, 0x66, 0x6F, "@W{vfmsubsd #Vo,#Ho,#Wo,#Yo|vfmsubsd #Vo,#Ho,#Yo,#Wo}"},
    {Vex3, 0x66, 0x78, "@W{vfnmaddps #Vx,#Hx,#Wx,#Yx|vfnmaddps #Vx,#Hx,#Yx,#Wx}"},
    {Vex3, 0x66, 0x79, "@W{vfnmaddpd #Vx,#Hx,#Wx,#Yx|vfnmaddpd #Vx,#Hx,#Yx,#Wx}"},
    {Vex3, 0x66, 0x7A, "@W{vfnmaddss #Vo,#Ho,#Wo,#Yo|vfnmaddss #Vo,#Ho,#Yo,#Wo}"},
    {Vex3, 0x66, 0x7B, "@W{vfnmaddsd #Vo,#Ho,#Wo,#Yo|vfnmaddsd #Vo,#Ho,#Yo,#Wo}"},
    {Vex3, 0x66, 0x7C, "@W{vfnmsubps #Vx,#Hx,#Wx,#Yx|vfnmsubps #Vx,#Hx,#Yx,#Wx}"},
    {Vex3, 0x66, 0x7D, "@W{vfnmsubpd #Vx,#Hx,#Wx,#Yx|vfnmsubpd #Vx,#Hx,#Yx,#Wx}"},
    {Vex3, 0x66, 0x7E, "@W{vfnmsubss #Vo,#Ho,#Wo,#Yo|vfnmsubss #Vo,#Ho,#Yo,#Wo}"},
    {Vex3, 0x66, 0x7F, "@W{vfnmsubsd #Vo,#Ho,#Wo,#Yo|vfnmsubsd #Vo,#Ho,#Yo,#Wo}"},
    {Vex3, 0x66, 0xCE, "@W{%c|vgf2p8affineqb #Vx,#Hx,#Wx,#Ib}"},
    {Vex3, 0x66, 0xCF, "@W{%c|vgf2p8affineinvqb #Vx,#Hx,#Wx,#Ib}"},
    {Vex3, 0x66, 0xDF, "@L{vaeskeygenassist #Vx,#Wx,#Ib|%c}"},
    {Vex3, 0xF2, 0xF0, "@L{rorx    #Gy,#Ey,#Ib|%c}"},
};

// Packs a row's three selectors into one lookup key: the opcode in bits 0..7, the prefix in bits
// 8..15 and the map from bit 16 up. For example, prefix F3 with opcode 1E gives low 16 bits
// 0xF31E. Rows that differ only in prefix (00, 66, F2, F3) or only in map therefore get different
// keys, as long as the map's value fits in 16 bits. Both the index build and the lookup in FindRow
// call this, which keeps their keys in step.
uint32_t Key(TMap map, uint8_t prefix, uint8_t opcode) {
  // Each part is cast to uint32_t so the shifts and the OR work on one unsigned 32-bit value and
  // the prefix and map land above the opcode byte.
  return (static_cast<uint32_t>(map) << 16) | (static_cast<uint32_t>(prefix) << 8) | opcode;
}

}  // namespace

// Returns the kRows template for a map, prefix and opcode, or nullptr when no row has that exact
// triple. The prefix is 0 for none, otherwise 66, F2 or F3; for VEX and EVEX maps it is the pp
// field written as those bytes, as the kRows comment says. For Ext01 the opcode is the whole ModRM
// byte, so 0F 01 F9 looks up rdtscp with opcode F9. Every row text is a string literal, so the
// returned pointer stays valid for the life of the program.
const char* FindRow(TMap map, uint8_t prefix, uint8_t opcode) {
  // Built on the first call only: C++ initializes a function-local static once, even if first
  // calls race, and later calls reuse it. The hash index spares each decoded instruction a linear
  // scan over all of kRows.
  static const std::unordered_map<uint32_t, const char*> index = [] {
    // Built in a local map and returned, so index is never seen half-filled.
    std::unordered_map<uint32_t, const char*> m;
    // emplace leaves an existing key untouched, so if two rows share map, prefix and opcode, the
    // earlier row in kRows is the one found.
    for (const auto& row : kRows) m.emplace(Key(row.map, row.prefix, row.opcode), row.text);
    // The lambda is invoked on the spot, so index holds the finished map rather than the lambda.
    return m;
  }();
  // The key is built exactly as in the index, and there is no fallback to prefix 0 here. A
  // 66-prefixed opcode that has only a prefix-0 row returns nullptr.
  const auto it = index.find(Key(map, prefix, opcode));
  // A miss yields nullptr; a hit yields the row's template text in the language described at the
  // top.
  return it == index.end() ? nullptr : it->second;
}

}  // namespace veldorin::crash::disasm
