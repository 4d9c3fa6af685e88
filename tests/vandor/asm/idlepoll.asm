; Polls the console with BDOS function 6 (E = FFh) until a key comes, then
; prints it as two hex digits. An idle loop, as games and editors run while
; they wait for a key. (Z80 mnemonics for the assembler; 8080 instructions only.)
        org     100h
bdos    equ     0005h

poll:   ld      e,0FFh
        ld      c,6
        call    bdos
        or      a
        jp      z,poll
        push    af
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
        ld      c,2
        jp      bdos
