; Shows the flag byte after the instructions whose auxiliary carry depends on
; the flag mode, as a CP/M program would see it: through PUSH PSW, BDOS
; functions 2 and 9, and BIOS CONOUT reached through the jump at 0000h.
; Written in Z80 mnemonics for the assembler, 8080 instructions only.

bdos    equ     0005h
conout  equ     9               ; CONOUT lies 9 bytes above the warm-boot entry
fprint  equ     9
fchar   equ     2

        org     0100h

        ld      a,3Ch           ; SUB A
        sub     a
        ld      de,msub
        call    showf

        scf                     ; DCR of 00h with CY set
        ld      b,0
        dec     b
        ld      de,mdcr
        call    showf

        ld      a,42h           ; CMP of equal values
        cp      42h
        ld      de,mcmp
        call    showf

        ld      a,19h           ; DAA after 19h + 28h
        add     a,28h
        daa
        ld      de,mdaa
        call    showaf

        ld      hl,0FFFFh       ; POP PSW of FFFFh, then STC
        push    hl
        pop     af
        scf
        ld      de,mpop
        call    showf

        ld      hl,(0001h)      ; BIOS CONOUT through the vector
        ld      de,conout
        add     hl,de
        ld      (patch+1),hl    ; the CALL below gets its target now
        ld      c,'*'
patch:  call    0
        ld      de,crlf
        ld      c,fprint
        call    bdos
        ret                     ; to 0000h: warm boot ends the program

; Prints the $-string at DE and the flag byte as two hex digits.
showf:  push    af
        pop     hl
        push    hl
        ld      c,fprint
        call    bdos
        pop     hl
        ld      a,l
        call    hex2
        jp      endln

; Prints the $-string at DE, then A and the flag byte.
showaf: push    af
        pop     hl
        push    hl
        ld      c,fprint
        call    bdos
        pop     hl
        push    hl
        ld      a,h
        call    hex2
        ld      e,' '
        ld      c,fchar
        call    bdos
        pop     hl
        ld      a,l
        call    hex2
endln:  ld      de,crlf
        ld      c,fprint
        jp      bdos

hex2:   push    af
        rrca
        rrca
        rrca
        rrca
        call    hex1
        pop     af
hex1:   and     0Fh
        cp      10
        jp      c,digit
        add     a,'A'-'0'-10
digit:  add     a,'0'
        ld      e,a
        ld      c,fchar
        jp      bdos

msub:   db      'SUB A   F=$'
mdcr:   db      'DCR 00h F=$'
mcmp:   db      'CMP eq  F=$'
mdaa:   db      'DAA     A F=$'
mpop:   db      'POP STC F=$'
crlf:   db      13,10,'$'
        end
