#!meta // expect error
var a = 3
