; Makes TOUR.DAT with two records (sequential write), reads the second one back
; at random, prints its first bytes, gets the file size, renames the file to
; TOUR.OUT and prints the result codes of every call.
        org     100h
bdos    equ     0005h
fcb     equ     5Ch
dma     equ     80h

        ld      de,fcb
        ld      hl,name
        ld      bc,12
        call    copy
        ld      c,22            ; make
        call    call1
        ld      hl,rec1
        call    fill
        ld      c,21            ; write sequential
        call    call1
        ld      hl,rec2
        call    fill
        ld      c,21
        call    call1
        ld      c,16            ; close
        call    call1
        ld      de,fcb
        ld      hl,name
        ld      bc,12
        call    copy
        ld      c,15            ; open
        call    call1
        ld      a,1
        ld      (fcb+33),a      ; random record 1
        ld      c,33            ; read random
        call    call1
        ld      de,dma
        ld      c,9
        call    bdos            ; the record starts with a '$'-ended text
        ld      c,35            ; file size
        call    call1
        ld      a,(fcb+33)
        add     a,'0'
        ld      e,a
        ld      c,2
        call    bdos
        ld      de,fcb+16
        ld      hl,newname
        ld      bc,12
        call    copy
        ld      c,23            ; rename
        call    call1
        ret

; BDOS function C on the FCB; prints A as a hex byte and a blank.
call1:  ld      de,fcb
        call    bdos
        push    af
        rrca
        rrca
        rrca
        rrca
        call    nibble
        pop     af
        call    nibble
        ld      e,' '
        ld      c,2
        jp      bdos
nibble: and     0Fh
        add     a,90h
        daa
        adc     a,40h
        daa
        ld      e,a
        ld      c,2
        jp      bdos

; Copies BC bytes from HL to DE.
copy:   ld      a,(hl)
        ld      (de),a
        inc     hl
        inc     de
        dec     bc
        ld      a,b
        or      c
        jp      nz,copy
        ret

; The record buffer at 80h := 128 copies of the byte at HL, then the text at HL.
fill:   ld      de,dma
        ld      b,128
        ld      a,(hl)
fill1:  ld      (de),a
        inc     de
        dec     b
        jp      nz,fill1
        inc     hl
        ld      de,dma
        ld      bc,8
        jp      copy

name:   db      0,'TOUR    DAT'
newname: db     0,'TOUR    OUT'
rec1:   db      'A','first  $'
rec2:   db      'B','second $'
