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
// Tables are data only; the x87 table holds 8 memory forms (by reg) and 64 register forms
// (by the low six ModRM bits) per escape byte.
#include "crash/report/EDisAsmTables.h"

#include <iterator>
#include <unordered_map>

namespace veldorin::crash::disasm {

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
    nullptr, nullptr, "cmppd   #Vx,#Wx,#Ib", nullptr,  // C0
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
    nullptr, nullptr, "cmpss   #Vx,#Wd,#Ib", nullptr,  // C0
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
    nullptr, nullptr, "cmpsd   #Vx,#Wq,#Ib", nullptr,  // C0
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
    {"%c", "@x{@o{cmpxchg8b|cmpxchg8b|cmpxchg16b} #Mq|%c}", "%c", "%c", "%c", "%c",
     "@x{vmptrld #Mq|rdrand  #Ev}", "@x{vmptrst #Mq|rdseed  #Ev}"},  // s: 0F C7
}};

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

extern const std::array<std::array<const char*, 8>, 4> kSuffixes = {{
    {",#Ib", ",#Ib", "", "", "", "", "", ""},
    {",#Iv", ",#Iv", "", "", "", "", "", ""},
    {"", "", "", "", "", "", "", ""},
    {"#Ev", "#Ev", "#Esc", "#Mp", "#Esj", "#Mp", "#Es", ""},
}};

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

// Rows by map, prefix and opcode. Three-byte and VEX templates use, besides the letters above:
//   #H  the register that VEX.vvvv names (XMM/YMM; with size y a general register)
//   #Y  the XMM/YMM register in bits 7-4 of the last byte (four-operand VEX forms)
//   size x follows VEX.L (XMM or YMM), size o is always XMM; @L{a|b} form by VEX.L,
//   @W{a|b} form by REX.W or VEX.W.
constexpr TMapRow kRows[] = {
    // One-byte and two-byte opcodes of long mode.
    {OneByte, 0, 0x63, "movsxd  #Gv,@m#Ed"},
    {OneByte, 0, 0x6A, "push    #Ibk"},
    {OneByte, 0, 0xC6, "@gq"},
    {OneByte, 0, 0xC7, "@gr"},
    {OneByte, 0, 0xCA, "@o{retf|retf|retfq} #Iw"},
    {OneByte, 0, 0xCB, "@o{retf|retf|retfq}"},
    {TwoByte, 0, 0x07, "@o{sysretd|sysretd|sysretq}"},
    {TwoByte, 0, 0x35, "@o{sysexitd|sysexitd|sysexitq}"},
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
#include "crash/report/EDisAsmRows.inc"
};

uint32_t Key(TMap map, uint8_t prefix, uint8_t opcode) {
  return (static_cast<uint32_t>(map) << 16) | (static_cast<uint32_t>(prefix) << 8) | opcode;
}

}  // namespace

const char* FindRow(TMap map, uint8_t prefix, uint8_t opcode) {
  static const std::unordered_map<uint32_t, const char*> index = [] {
    std::unordered_map<uint32_t, const char*> m;
    for (const auto& row : kRows) m.emplace(Key(row.map, row.prefix, row.opcode), row.text);
    return m;
  }();
  const auto it = index.find(Key(map, prefix, opcode));
  return it == index.end() ? nullptr : it->second;
}

}  // namespace veldorin::crash::disasm
