; Opens a file on drive B: through an FCB addressed with IX, then prints '!'
; and ends through 0000h. On an empty drive the open brings up the disk-error
; prompt: Retry asks again, Abort ends the program before the '!'.
        org 100h
        ld ix,fcb
        ld (ix+0),2             ; drive B:
        push ix
        pop de
        ld c,15                 ; open file
        call 5
        ld e,'!'
        ld c,2
        call 5
        jp 0
fcb:    db 0,'NOFILE  TXT'
        ds 24
