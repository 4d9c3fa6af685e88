; Polls the BIOS console status until a key waits, takes it with CONIN and
; prints it as two hex digits and a blank; ends after a Q.
; (Z80 mnemonics for the assembler; 8080 instructions only.)
        org     100h
const   equ     0F206h
conin   equ     0F209h
bdos    equ     0005h
conout  equ     2

poll:   call    const
        or      a
        jp      z,poll
        call    conin
        push    af
        call    hex
        ld      e,' '
        ld      c,conout
        call    bdos
        pop     af
        cp      'Q'
        jp      nz,poll
        ret

hex:    push    af
        rrca
        rrca
        rrca
        rrca
        call    nibble
        pop     af
nibble: and     0Fh
        add     a,90h
        daa
        adc     a,40h
        daa
        ld      e,a
        ld      c,conout
        jp      bdos
