; Writes BIG.DAT with 65,536 sequential records (8 MB, the CP/M 2.2 limit), each
; holding its record number in its first two bytes and their sum plus the byte's
; offset in the others, then tries one record more. Reads the file back in order,
; checking every record, and reads once past its end. Prints the result codes of
; the two calls past the limit and OK, or BAD and the failing record number.
; (Z80 mnemonics for the assembler; 8080 instructions only.)
        org     100h
bdos    equ     0005h
dma     equ     80h
conout  equ     2
print   equ     9

        ld      de,file
        ld      c,19            ; delete, in case
        call    bdos
        call    reset
        ld      c,22            ; make
        call    filecall
        inc     a
        jp      z,bad
        ld      hl,0
        ld      (recno),hl
write:  call    fill
        ld      c,21            ; write sequential
        call    filecall
        or      a
        jp      nz,bad
        call    next
        jp      nz,write
        ld      c,21            ; the 65,537th record
        call    filecall
        call    hex
        ld      c,16            ; close
        call    filecall
        call    reset
        ld      c,15            ; open
        call    filecall
        inc     a
        jp      z,bad
read:   ld      c,20            ; read sequential
        call    filecall
        or      a
        jp      nz,bad
        call    check
        jp      nz,bad
        call    next
        jp      nz,read
        ld      c,20            ; past the end
        call    filecall
        call    hex
        ld      de,ok
        ld      c,print
        jp      bdos

bad:    ld      de,badtext
        ld      c,print
        call    bdos
        ld      a,(recno+1)
        call    hex
        ld      a,(recno)
        jp      hex

filecall: ld    de,file
        jp      bdos

; FCB := drive 0, the name, zeros.
reset:  ld      hl,file+12
        ld      b,24
        xor     a
reset1: ld      (hl),a
        inc     hl
        dec     b
        jp      nz,reset1
        ret

; recno := recno + 1; Z set when it wrapped to 0.
next:   ld      hl,(recno)
        inc     hl
        ld      (recno),hl
        ld      a,h
        or      l
        ret

; The record buffer for recno.
fill:   ld      hl,(recno)
        ld      a,l
        ld      (dma),a
        ld      a,h
        ld      (dma+1),a
        add     a,l
        ld      c,a             ; C = sum of the two bytes
        ld      hl,dma+2
        ld      b,2
fill1:  ld      a,c
        add     a,b
        ld      (hl),a
        inc     hl
        inc     b
        ld      a,b
        cp      128
        jp      nz,fill1
        ret

; Z set when the record buffer holds what fill wrote for recno.
check:  ld      hl,(recno)
        ld      a,(dma)
        cp      l
        ret     nz
        ld      a,(dma+1)
        cp      h
        ret     nz
        add     a,l
        ld      c,a
        ld      hl,dma+2
        ld      b,2
check1: ld      a,c
        add     a,b
        cp      (hl)
        ret     nz
        inc     hl
        inc     b
        ld      a,b
        cp      128
        jp      nz,check1
        xor     a
        ret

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
        ld      c,conout
        jp      bdos
nibble: and     0Fh
        add     a,90h
        daa
        adc     a,40h
        daa
        ld      e,a
        ld      c,conout
        jp      bdos

ok:     db      'OK$'
badtext: db     'BAD $'
recno:  dw      0
file:   db      0,'BIG     DAT'
        ds      24
