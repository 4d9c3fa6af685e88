; Prints what CP/M 2.2's BDOS gives back, one line each, in hex:
;  1, 2  the default FCBs at 5Ch and 6Ch (drive byte and 11 name bytes)
;  3-5   A B H L after function 25 (current disk), 12 (version) and 15 (open of a
;        file that is not there), called with H = 55h and B = 66h
;  6     A after function 40 (write random with zero fill) of record 2 of ZF.DAT
;  7     A after a search first for ZF.DAT, then the 32-byte entry it points at
; (Z80 mnemonics for the assembler; 8080 instructions only.)
        org     100h
bdos    equ     0005h
dma     equ     80h

        ld      hl,5Ch
        call    dump12
        ld      hl,6Ch
        call    dump12
        ld      c,25            ; current disk
        call    regs
        ld      c,12            ; version
        call    regs
        ld      de,nofcb
        ld      c,15            ; open a file that is not there
        call    regs
        ld      de,zfcb
        ld      c,22            ; make ZF.DAT
        call    bdos
        ld      hl,dma
        ld      b,128
fill:   ld      (hl),'Z'
        inc     hl
        dec     b
        jp      nz,fill
        ld      a,2
        ld      (zfcb+33),a     ; record 2
        ld      de,zfcb
        ld      c,40            ; write random with zero fill
        call    bdos
        call    hex
        call    crlf
        ld      de,zfcb
        ld      c,16            ; close
        call    bdos
        ld      de,sfcb
        ld      c,17            ; search first
        call    bdos
        push    af
        call    hex
        ld      e,' '
        call    putc
        pop     af
        rrca                    ; the entry is at 80h + 32 * A
        rrca
        rrca
        and     60h
        add     a,dma
        ld      l,a
        ld      h,0
        ld      b,32
        call    dump
        ret

; Calls function C with DE, H = 55h and B = 66h; prints A B H L.
regs:   ld      h,55h
        ld      b,66h
        call    bdos
        push    hl
        push    bc
        call    hex
        pop     bc
        ld      a,b
        call    hex
        pop     hl
        push    hl
        ld      a,h
        call    hex
        pop     hl
        ld      a,l
        call    hex
        jp      crlf

dump12: ld      b,12
; Prints B bytes from HL and a line end.
dump:   ld      a,(hl)
        push    hl
        push    bc
        call    hex
        pop     bc
        pop     hl
        inc     hl
        dec     b
        jp      nz,dump
crlf:   ld      e,13
        call    putc
        ld      e,10
        jp      putc

; A as two hex digits and a blank.
hex:    push    af
        rrca
        rrca
        rrca
        rrca
        call    nibble
        pop     af
        call    nibble
        ld      e,' '
        jp      putc
nibble: and     0Fh
        add     a,90h
        daa
        adc     a,40h
        daa
        ld      e,a
putc:   ld      c,2
        jp      bdos

nofcb:  db      0,'NOFILE  XYZ'
        ds      24
zfcb:   db      0,'ZF      DAT'
        ds      24
sfcb:   db      0,'ZF      DAT'
        ds      24
