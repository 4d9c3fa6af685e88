; Z80 instruction groups: block moves and searches, IX/IY, the alternate
; registers, DJNZ, DAA and NEG, RLD, ED holes, IM/EI/DI and I, 16-bit
; arithmetic; ends with HALT. Each case prints its registers (report.inc).
        org 100h
        jp main
        org 110h
src:    db 'HELLO'              ; 0110h
        org 118h
dst:    ds 8                    ; 0118h
tbl:    db 11h,22h,33h,44h,55h,66h,77h,88h ; 0120h
nib:    db 34h                  ; 0128h
        include "report.inc"

main:   ld hl,src
        ld de,dst
        ld bc,5
        xor a
        ldir
        call report
        db 'LDIR$'

        ld hl,src+4
        ld de,dst+7
        ld bc,3
        ld a,1
        lddr
        call report
        db 'LDDR$'

        ld de,(dst+6)           ; the bytes LDDR wrote
        ld hl,src
        ld bc,5
        ld a,'L'
        cpir
        call report
        db 'CPIR$'

        ld hl,src+4
        ld bc,3
        ld a,'X'
        cpdr
        call report
        db 'CPDR$'

        ld ix,tbl
        ld iy,tbl+8
        ld a,(ix+2)
        add a,(iy-3)
        ld b,a
        ld (ix+7),b
        ld c,(ix+7)
        inc (iy-1)
        ld e,(ix+7)
        ld d,(iy-8)
        push ix
        pop hl
        call report
        db 'INDEX$'

        ld a,12h
        ld bc,3456h
        ld de,789Ah
        ld hl,0BCDEh
        or a
        ex af,af'
        exx
        ld a,1
        and a
        ld bc,2
        ld de,3
        ld hl,4
        ex af,af'
        exx
        call report
        db 'MAINSET$'
        exx
        ex af,af'
        call report
        db 'ALTSET$'

        ld b,5
        xor a
djloop: add a,b
        djnz djloop
        call report
        db 'DJNZ$'

        ld a,15h
        add a,27h
        daa
        ld b,a
        neg
        call report
        db 'DAANEG$'

        ld hl,nib
        ld a,12h
        rld
        ld e,(hl)
        call report
        db 'RLD$'

        db 0EDh,00h             ; ED holes: two-byte no-ops
        db 0EDh,77h
        im 2
        di
        ei
        ld a,5Ah
        ld i,a
        xor a
        ld a,i
        di
        call report
        db 'EDMISC$'

        or a
        ld hl,7FFFh
        ld bc,1
        adc hl,bc
        sbc hl,bc
        add hl,hl
        call report
        db 'ARITH16$'
        halt
